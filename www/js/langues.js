// Audio and subtitle tracks named by their language, in French
// (« Allemand », « Français (audiodescription) »), whatever the stream calls
// them (« audio_2 », « ger », « AD »), and the viewer's chosen languages
// found again on the next channel that has them.

const NOMS = (() => {
  try {
    return new Intl.DisplayNames(['fr'], { type: 'language' });
  } catch {
    return null;
  }
})();

// Codes that streams use and that name no language as such.
const PARTICULIERS = { qaa: 'Version originale', qad: 'Audiodescription', mul: 'Plusieurs langues', zxx: 'Sans paroles' };

// "fre", "fra", "FR-fr" -> "fr-FR" style canonical form; '' when unknown.
export function langue(code) {
  const c = String(code || '').trim().replace(/_/g, '-');
  if (!c || /^(und|unk|unknown|none|x-.*)$/i.test(c)) return '';
  if (/^q[a-t][a-z]$/i.test(c)) return c.toLowerCase();
  try {
    return Intl.getCanonicalLocales(c)[0] || '';
  } catch {
    return '';
  }
}

const majuscule = (t) => t.charAt(0).toUpperCase() + t.slice(1);

// « Allemand », or '' for a code no one can name.
export function nom_langue(code) {
  const l = langue(code);
  if (!l) return '';
  if (PARTICULIERS[l]) return PARTICULIERS[l];
  try {
    const n = NOMS?.of(l);
    return n && n.toLowerCase() !== l.toLowerCase() ? majuscule(n) : '';
  } catch {
    return '';
  }
}

// A stream's own name that says nothing (« audio_2 », « Track 1 », « und »).
const NOM_VIDE = /^(audio|track|piste|stream|sub(title)?s?|text|texte|und|default)?[\s_-]*\d*$/i;
const DESCRIPTION = /audio[\s-]?descri|\bAD\b|malvoyant|visually impaired/i;
const MALENTENDANTS = /\b(SDH|CC)\b|malentendant|sourds|hard of hearing|deaf/i;

// What the player needs of a track: {langue, nom (the stream's own),
// description (audio description), malentendants (subtitles for the deaf),
// force (forced subtitles)}, with the marks also read from its name.
export function piste(p) {
  const nom = String(p.nom || '').trim();
  return {
    langue: langue(p.langue),
    nom,
    description: !!p.description || DESCRIPTION.test(nom) || langue(p.langue) === 'qad',
    malentendants: !!p.malentendants || MALENTENDANTS.test(nom),
    force: !!p.force,
  };
}

// French names for a list of tracks (as made by piste()): the language
// alone (« Anglais »); two tracks that would read the same are told apart
// by the language's region (« Anglais américain »), then by their own name,
// else by a number.
export function nommer_pistes(pistes) {
  const nommer = (p, i, complet) => {
    const l = complet ? p.langue : p.langue.split('-')[0];
    const base = nom_langue(l) || (p.nom && !NOM_VIDE.test(p.nom) ? p.nom : `Piste ${i + 1}`);
    const precisions = [];
    if (p.description && base !== 'Audiodescription') precisions.push('audiodescription');
    if (p.malentendants) precisions.push('sourds et malentendants');
    if (p.force) precisions.push('forcés');
    return precisions.length ? `${base} (${precisions.join(', ')})` : base;
  };
  const unique = (noms, i) => noms.indexOf(noms[i]) === noms.lastIndexOf(noms[i]);
  const courts = pistes.map((p, i) => nommer(p, i, false));
  const longs = pistes.map((p, i) => (unique(courts, i) ? courts[i] : nommer(p, i, true)));
  return longs.map((n, i) => {
    if (unique(longs, i)) return n;
    const propre = pistes[i].nom;
    const parlant = propre && !NOM_VIDE.test(propre) && !DESCRIPTION.test(propre) && !MALENTENDANTS.test(propre);
    if (parlant && !n.includes(propre)) return `${n} – ${propre}`;
    return `${n} ${longs.slice(0, i + 1).filter((x) => x === n).length}`;
  });
}

// The track that matches the viewer's choice ({langue, description} for
// audio, {langue, malentendants} for subtitles): the same language and
// kind, else the same language; -1 when none.
export function piste_preferee(pistes, choix) {
  if (!choix?.langue) return -1;
  const primaire = (l) => l.split('-')[0];
  const memes = pistes.filter((p) => p.langue && primaire(p.langue) === primaire(choix.langue));
  if (!memes.length) return -1;
  const genre = (p) => (p.description || false) === (choix.description || false) && (p.malentendants || false) === (choix.malentendants || false);
  const exacte = memes.find((p) => p.langue === choix.langue && genre(p)) || memes.find(genre) || memes[0];
  return pistes.indexOf(exacte);
}
