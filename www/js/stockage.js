// The player's memory in localStorage. Everything read back is checked
// against the shape it was written with: another version, an extension or a
// damaged profile may have left anything there, and a wrong shape falls back
// to its default instead of breaking the page. A failed write (private mode,
// full quota) never stops the player, it only forgets.
const PREFIXE = 'kova.';

const deja_signale = new Set();
let sur_echec_ecriture = null;

function signaler_une_fois(cle, texte) {
  if (deja_signale.has(cle)) return;
  deja_signale.add(cle);
  console.warn(texte);
}

// Called once, at the first write that fails (the page says so once).
export function quand_ecriture_impossible(rappel) {
  sur_echec_ecriture = rappel;
}

// ---- Shapes ----------------------------------------------------------------
// A shape takes the parsed value and returns it cleaned, or undefined when
// it cannot be used at all.

export const texte = (v) => (typeof v === 'string' ? v : undefined);
export const nombre = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
export const booleen = (v) => (typeof v === 'boolean' ? v : undefined);

// An object with these fields; a missing or wrong optional field is dropped,
// a wrong required one rejects the whole object.
export function objet(champs, requis = []) {
  return (v) => {
    if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
    const sortie = {};
    for (const [nom, forme] of Object.entries(champs)) {
      const x = v[nom] === undefined ? undefined : forme(v[nom]);
      if (x !== undefined) sortie[nom] = x;
      else if (requis.includes(nom)) return undefined;
    }
    return sortie;
  };
}

// A list keeps its good entries and drops the others.
export function liste_de(forme, max = 5000) {
  return (v) => {
    if (!Array.isArray(v)) return undefined;
    const sortie = [];
    for (const e of v.slice(0, max)) {
      const x = forme(e);
      if (x !== undefined) sortie.push(x);
    }
    return sortie;
  };
}

const textes = liste_de(texte, 20);
const entier = (v) => (Number.isInteger(v) && v >= 0 ? v : undefined);

// What is kept of a channel in favourites, recents and the last channel,
// completed so that the views find every field they read.
const chaine_brute = objet(
  {
    nom: texte, url: texte, logo: texte, groupe: texte, pays: texte, genre: texte, raison: texte,
    etiquette: texte, marques: textes, numero: entier, source: texte, id: texte,
    agent: texte, referent: texte,
  },
  ['nom', 'url'],
);
export function CHAINE(v) {
  const c = chaine_brute(v);
  if (!c) return undefined;
  return {
    logo: '', groupe: '', pays: '', genre: 'hls', raison: '', etiquette: '', marques: [], numero: 0,
    agent: '', referent: '', ...c,
  };
}

// Every stored key and its shape.
export const FORMES = {
  listes: liste_de(objet({ id: texte, nom: texte, url: texte }, ['id', 'nom', 'url']), 200),
  favoris: liste_de(CHAINE),
  recents: liste_de(CHAINE, 100),
  dernier: CHAINE,
  vue: objet({ source: texte, filtre: texte, portee: texte }),
  recherche: texte,
  // Languages chosen in the tracks menu (no subtitles: off).
  pistes: objet({
    audio: objet({ langue: texte, description: booleen }, ['langue']),
    sous_titres: objet({ langue: texte, malentendants: booleen }, ['langue']),
  }),
  volume: (v) => (nombre(v) !== undefined ? Math.min(1, Math.max(0, v)) : undefined),
  muet: booleen,
  masquer: liste_de(texte, 200), // sources whose channels out of service are hidden
};

export function forme_de(cle) {
  return FORMES[cle] || (cle.startsWith('liste.') ? texte : undefined);
}

export function lire(cle, defaut) {
  let brut;
  try {
    brut = localStorage.getItem(PREFIXE + cle);
  } catch {
    return defaut;
  }
  if (brut === null) return defaut;
  let v;
  try {
    v = JSON.parse(brut);
  } catch {
    signaler_une_fois(cle, `Mémoire du lecteur : « ${cle} » illisible, valeur par défaut utilisée.`);
    return defaut;
  }
  const forme = forme_de(cle);
  const propre = forme ? forme(v) : v;
  if (propre === undefined) {
    signaler_une_fois(cle, `Mémoire du lecteur : « ${cle} » n’a pas la forme attendue, valeur par défaut utilisée.`);
    return defaut;
  }
  return propre;
}

export function ecrire(cle, valeur) {
  try {
    localStorage.setItem(PREFIXE + cle, JSON.stringify(valeur));
    return true;
  } catch {
    if (!deja_signale.has(' ecriture')) {
      signaler_une_fois(' ecriture', 'Mémoire du lecteur pleine ou refusée : les changements ne seront pas gardés.');
      sur_echec_ecriture?.();
    }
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
    id: c.id, // absent from what older versions kept: source_prete() fills it
    agent: c.agent || '', referent: c.referent || '', // the headers its list asks for
  };
}
