// Tolerant M3U reader: header attributes, #EXTINF attributes and display
// name, #EXTGRP groups; any other line is ignored. CR LF, a missing
// #EXTM3U header and unquoted attribute values are accepted.
import { code_pays } from './texte.js';

const ATTRIBUT = /([A-Za-z0-9_-]+)=(?:"([^"]*)"|([^\s",]+))/g;

// Markers that the public list puts after a channel's name.
// Shown as short words: few fonts draw the circled letters themselves.
export const MARQUES = {
  'Ⓖ': ['Géobloquée', 'Réservée à son pays : elle peut être bloquée ailleurs (géo-restriction)'],
  'Ⓢ': ['Définition standard', 'Image en définition standard (pas en HD)'],
  'Ⓨ': ['YouTube', 'Diffusée sur YouTube'],
  'Ⓣ': ['Twitch', 'Diffusée sur Twitch'],
  'Ⓓ': ['Dailymotion', 'Diffusée sur Dailymotion'],
  'Ⓥ': ['VK Vidéo', 'Diffusée sur VK Vidéo'],
  'Ⓞ': ['OK.ru', 'Diffusée sur OK.ru'],
};

// Markers that only name the site a page-only channel is on (already said).
export const MARQUES_DE_SITE = new Set(['Ⓨ', 'Ⓣ', 'Ⓓ', 'Ⓥ', 'Ⓞ']);

export function marque(m) {
  const connue = MARQUES[m];
  if (connue) return { court: connue[0], titre: connue[1] };
  // Another circled capital: its plain letter.
  const lettre = String.fromCharCode(m.codePointAt(0) - 0x24b6 + 65);
  return { court: lettre, titre: `Repère « ${lettre} » de la liste d’origine (sens non précisé)` };
}
const MARQUE = /\s*([\u24B6-\u24CF])/g;
const A_MARQUE = /[\u24B6-\u24CF]/;

function attributs(texte) {
  const a = {};
  ATTRIBUT.lastIndex = 0;
  for (let m; (m = ATTRIBUT.exec(texte)); ) a[m[1].toLowerCase()] = m[2] ?? m[3];
  return a;
}

// "#EXTINF:-1 a="x, y" b="z",Name": the name starts after the first comma
// outside quotes.
function lire_extinf(ligne) {
  const corps = ligne.slice(8);
  for (let i = 0; ; ) {
    const virgule = corps.indexOf(',', i);
    if (virgule < 0) return [corps, ''];
    const guillemet = corps.indexOf('"', i);
    if (guillemet < 0 || virgule < guillemet) return [corps.slice(0, virgule), corps.slice(virgule + 1).trim()];
    const fin = corps.indexOf('"', guillemet + 1);
    if (fin < 0) return [corps, ''];
    i = fin + 1;
  }
}

// Video sites whose channels play only on their own pages.
const SITES = [
  [/(^|\.)(youtube\.com|youtu\.be)$/, 'YouTube'],
  [/(^|\.)twitch\.tv$/, 'Twitch'],
  [/(^|\.)(dailymotion\.com|dai\.ly)$/, 'Dailymotion'],
  [/(^|\.)(vk\.com|vkvideo\.ru)$/, 'VK Vidéo'],
  [/(^|\.)ok\.ru$/, 'OK.ru'],
];

const ADRESSE = /^[a-z][a-z0-9+.-]*:\/\/([^/?#]*)([^?#]*)/i;

export function classer(url) {
  const u = url.trim();
  const schema = /^([a-z][a-z0-9+.-]*):/i.exec(u)?.[1].toLowerCase();
  if (!schema) {
    return { genre: 'aucun', raison: 'Cette chaîne n’a pas de flux public : la liste ne donne qu’une indication.' };
  }
  if (schema !== 'http' && schema !== 'https') {
    return {
      genre: 'aucun',
      raison: `Flux ${schema.toUpperCase()} : un navigateur ne sait pas le lire. Ouvrez-le dans un lecteur vidéo comme VLC.`,
    };
  }
  // A plain split: URL objects cost too much for tens of thousands of entries.
  const m = ADRESSE.exec(u);
  if (!m || !m[1]) return { genre: 'aucun', raison: 'L’adresse de cette chaîne n’est pas valide.' };
  const hote = m[1].replace(/^[^@]*@/, '').replace(/:\d*$/, '').toLowerCase();
  const chemin = m[2].toLowerCase();
  for (const [motif, site] of SITES) {
    if (motif.test(hote)) return { genre: 'page', etiquette: site, raison: `Cette chaîne est diffusée sur ${site} : elle se regarde sur sa page.` };
  }
  if (chemin.endsWith('.mpd')) return { genre: 'dash' };
  // Raw MPEG-TS, as subscription lists give their live channels.
  if (/\.(ts|mts|m2ts)$/.test(chemin)) return { genre: 'ts' };
  if (/\.(mp4|m4v|webm|ogv|mp3|m4a|aac|ogg|oga|opus|flac|wav)$/.test(chemin)) return { genre: 'natif' };
  if (/\.(html?|php|aspx?|jsp)$/.test(chemin)) {
    return { genre: 'page', raison: 'Cette adresse est une page web, pas un flux : elle se regarde sur le site de la chaîne.' };
  }
  return { genre: 'hls' };
}

// Ids written as « Name.cc » (or « Name.cc@variant ») end with their
// country: the fallback for a channel whose list gives no tvg-country.
function pays_de_id(id) {
  const m = /\.([a-z]{2})(?:@[^.]*)?$/i.exec(id || '');
  return m ? code_pays(m[1]) : '';
}

// The request headers a channel asks for: #EXTVLCOPT lines before its
// address win over the attributes of its #EXTINF.
function entetes_de(a, options) {
  return {
    agent: (options.agent ?? a['http-user-agent'] ?? a['user-agent'] ?? '').trim(),
    referent: (options.referent ?? a['http-referrer'] ?? a['referrer'] ?? '').trim(),
  };
}

function chaine(info, url, position, options = {}) {
  const [avant, nom_brut] = info ? lire_extinf(info) : ['', ''];
  const a = attributs(avant);
  const { agent, referent } = entetes_de(a, options);
  const marques = [];
  let nom = nom_brut || a['tvg-name'] || '';
  if (A_MARQUE.test(nom)) {
    nom = nom.replace(MARQUE, (_, m) => {
      marques.push(m);
      return '';
    }).trim();
  }
  if (!nom) nom = url.replace(/^[a-z]+:\/\//i, '').slice(0, 60) || 'Chaîne sans nom';
  const c = classer(url);
  return {
    position,
    nom,
    logo: a['tvg-logo'] || a['logo'] || '',
    groupe: (a['group-title'] || '').trim(),
    pays: code_pays(a['tvg-country']) || pays_de_id(a['tvg-id']),
    id: a['tvg-id'] || '',
    chno: /^\d{1,6}$/.test(a['tvg-chno'] || '') ? Number(a['tvg-chno']) : 0,
    url: url.trim(),
    genre: c.genre,
    raison: c.raison || '',
    etiquette: c.etiquette || '',
    marques,
    numero: 0,
    cle: '',
    agent,
    referent,
  };
}

// Channel numbers as on the viewer's TV: each group numbers its own
// channels. A list's tvg-chno is kept (two channels may share one, as LCP
// and Public Sénat share 13 in France); a channel without one takes the
// next free number after the group's highest. While a big list is still
// being read, a group's highest may grow: the last step numbers again.
class Numeros {
  constructor() {
    this.groupes = new Map(); // group -> {max, dernier}
  }

  _groupe(c) {
    const g = c.groupe || 'Sans groupe';
    let e = this.groupes.get(g);
    if (!e) this.groupes.set(g, (e = { max: 0, dernier: 0 }));
    return e;
  }

  // Numbers channels [depuis, fin): the list's own first, then the others.
  donner(chaines, depuis) {
    for (let i = depuis; i < chaines.length; i++) {
      const c = chaines[i];
      if (!c.chno) continue;
      c.numero = c.chno;
      const e = this._groupe(c);
      if (c.chno > e.max) e.max = c.chno;
    }
    for (let i = depuis; i < chaines.length; i++) {
      const c = chaines[i];
      if (c.chno) continue;
      const e = this._groupe(c);
      c.numero = e.dernier = Math.max(e.dernier, e.max) + 1;
    }
  }

  // Once the whole list is read: numbers given before a group's highest
  // was known move after it.
  finir(chaines) {
    for (const e of this.groupes.values()) e.dernier = e.max;
    for (const c of chaines) {
      if (c.chno) continue;
      const e = this._groupe(c);
      c.numero = ++e.dernier;
    }
  }
}

// Reads the list a piece at a time (`taille` channels per piece), so that
// the first screen can show while the rest is read between frames. Each
// step gives the channels read so far, in one array that grows.
export function* lire_m3u_par_morceaux(texte, taille = Infinity) {
  const chaines = [];
  let entete = {};
  let info = null;
  let groupe = '';
  let options = {};
  const numeros = new Numeros();
  const coupure = /\r\n|\r|\n/g;
  let debut = 0;
  let morceau = 0;
  let numerotees = 0;
  while (debut <= texte.length) {
    coupure.lastIndex = debut;
    const m = coupure.exec(texte);
    const fin = m ? m.index : texte.length;
    let l = texte.slice(debut, fin);
    if (debut === 0 && l.charCodeAt(0) === 0xfeff) l = l.slice(1);
    debut = m ? fin + m[0].length : texte.length + 1;
    if (l.charCodeAt(0) <= 32 || l.charCodeAt(l.length - 1) <= 32) l = l.trim();
    if (!l) continue;
    if (l.charCodeAt(0) === 35 /* # */) {
      if (l.startsWith('#EXTINF:')) {
        info = l;
      } else if (l.startsWith('#EXTM3U')) {
        entete = attributs(l.slice(7));
      } else if (l.startsWith('#EXTGRP:')) {
        groupe = l.slice(8).trim();
      } else if (l.startsWith('#EXTVLCOPT:')) {
        const m = /^#EXTVLCOPT:\s*(http-user-agent|http-referrer)\s*=(.*)$/i.exec(l);
        if (m) options[m[1].toLowerCase() === 'http-user-agent' ? 'agent' : 'referent'] = m[2];
      }
      continue;
    }
    const c = chaine(info, l, chaines.length + 1, options);
    if (!c.groupe && groupe) c.groupe = groupe;
    chaines.push(c);
    info = null;
    groupe = '';
    options = {};
    if (++morceau >= taille) {
      morceau = 0;
      numeros.donner(chaines, numerotees);
      numerotees = chaines.length;
      yield { entete, chaines, fini: false };
    }
  }
  numeros.donner(chaines, numerotees);
  numeros.finir(chaines);
  return { entete, chaines, fini: true };
}

export function lire_m3u(texte) {
  const lecture = lire_m3u_par_morceaux(texte);
  for (;;) {
    const r = lecture.next();
    if (r.done) return r.value;
  }
}

export function ressemble_a_m3u(texte) {
  const t = texte.replace(/^\uFEFF/, '').trimStart();
  return t.startsWith('#EXTM3U') || /^#EXTINF:/m.test(t.slice(0, 65536));
}
