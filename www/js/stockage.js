// The player's memory in localStorage: a failure (private mode, full quota)
// never stops the player, it only forgets.
const PREFIXE = 'kova.';

export function lire(cle, defaut) {
  try {
    const v = localStorage.getItem(PREFIXE + cle);
    return v === null ? defaut : JSON.parse(v);
  } catch {
    return defaut;
  }
}

export function ecrire(cle, valeur) {
  try {
    localStorage.setItem(PREFIXE + cle, JSON.stringify(valeur));
    return true;
  } catch {
    return false;
  }
}

export function effacer(cle) {
  try {
    localStorage.removeItem(PREFIXE + cle);
  } catch {}
}

// What is kept of a channel in favourites, recents and the last channel.
export function memo(c) {
  return {
    nom: c.nom, url: c.url, logo: c.logo, groupe: c.groupe, pays: c.pays,
    genre: c.genre, raison: c.raison, etiquette: c.etiquette, marques: c.marques, numero: c.numero, source: c.source,
  };
}
