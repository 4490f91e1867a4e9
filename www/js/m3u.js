// Tolerant M3U reader: header attributes, #EXTINF attributes and display
// name, #EXTGRP groups; any other line is ignored. CR LF, a missing
// #EXTM3U header and unquoted attribute values are accepted.
import { code_pays } from './texte.js';

const ATTRIBUT = /([A-Za-z0-9_-]+)=(?:"([^"]*)"|([^\s",]+))/g;

// Markers that the public list puts after a channel's name.
// Shown as short words: few fonts draw the circled letters themselves.
export const MARQUES = {
  'Ⓖ': ['Géo', 'Bloquée hors de son pays (géo-restriction)'],
  'Ⓢ': ['SD', 'Définition standard (pas en HD)'],
  'Ⓨ': ['YouTube', 'Diffusée sur YouTube'],
  'Ⓣ': ['Twitch', 'Diffusée sur Twitch'],
};

export function marque(m) {
  const connue = MARQUES[m];
  if (connue) return { court: connue[0], titre: connue[1] };
  // Another circled capital: its plain letter.
  return { court: String.fromCharCode(m.codePointAt(0) - 0x24b6 + 65), titre: 'Repère de la liste d’origine' };
}
const MARQUE = /\s*([\u24B6-\u24CF])/g;

function attributs(texte) {
  const a = {};
  for (const m of texte.matchAll(ATTRIBUT)) a[m[1].toLowerCase()] = m[2] ?? m[3];
  return a;
}

// "#EXTINF:-1 a="x, y" b="z",Name": the name starts after the first comma
// outside quotes.
function lire_extinf(ligne) {
  const corps = ligne.slice(8);
  let guillemets = false;
  for (let i = 0; i < corps.length; i++) {
    const c = corps[i];
    if (c === '"') guillemets = !guillemets;
    else if (c === ',' && !guillemets) return [corps.slice(0, i), corps.slice(i + 1).trim()];
  }
  return [corps, ''];
}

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
  let hote = '', chemin = '';
  try {
    const a = new URL(u);
    hote = a.hostname.toLowerCase();
    chemin = a.pathname.toLowerCase();
  } catch {
    return { genre: 'aucun', raison: 'L’adresse de cette chaîne n’est pas valide.' };
  }
  if (/(^|\.)(youtube\.com|youtu\.be)$/.test(hote)) {
    return { genre: 'page', etiquette: 'YouTube', raison: 'Cette chaîne est diffusée sur YouTube : elle se regarde sur sa page.' };
  }
  if (/(^|\.)twitch\.tv$/.test(hote)) {
    return { genre: 'page', etiquette: 'Twitch', raison: 'Cette chaîne est diffusée sur Twitch : elle se regarde sur sa page.' };
  }
  if (chemin.endsWith('.mpd')) return { genre: 'dash' };
  if (/\.(mp4|m4v|webm|ogv|mp3|m4a|aac|ogg|oga|opus|flac|wav)$/.test(chemin)) return { genre: 'natif' };
  if (/\.(html?|php|aspx?|jsp)$/.test(chemin)) {
    return { genre: 'page', raison: 'Cette adresse est une page web, pas un flux : elle se regarde sur le site de la chaîne.' };
  }
  return { genre: 'hls' };
}

function chaine(info, url, position) {
  const [avant, nom_brut] = info ? lire_extinf(info) : ['', ''];
  const a = attributs(avant);
  const marques = [];
  let nom = (nom_brut || a['tvg-name'] || '').replace(MARQUE, (_, m) => {
    marques.push(m);
    return '';
  }).trim();
  if (!nom) nom = url.replace(/^[a-z]+:\/\//i, '').slice(0, 60) || 'Chaîne sans nom';
  const c = classer(url);
  return {
    position,
    nom,
    logo: a['tvg-logo'] || a['logo'] || '',
    groupe: (a['group-title'] || '').trim(),
    pays: code_pays(a['tvg-country']),
    id: a['tvg-id'] || '',
    chno: /^\d{1,6}$/.test(a['tvg-chno'] || '') ? Number(a['tvg-chno']) : 0,
    url: url.trim(),
    genre: c.genre,
    raison: c.raison || '',
    etiquette: c.etiquette || '',
    marques,
    numero: 0,
    cle: '',
  };
}

export function lire_m3u(texte) {
  const lignes = texte.split(/\r\n|\r|\n/);
  const chaines = [];
  let entete = {};
  let info = null;
  let groupe = '';
  for (let i = 0; i < lignes.length; i++) {
    let l = lignes[i];
    if (i === 0 && l.charCodeAt(0) === 0xfeff) l = l.slice(1);
    l = l.trim();
    if (!l) continue;
    if (l.charCodeAt(0) === 35 /* # */) {
      if (l.startsWith('#EXTINF:')) {
        info = l;
        groupe = '';
      } else if (l.startsWith('#EXTM3U')) {
        entete = attributs(l.slice(7));
      } else if (l.startsWith('#EXTGRP:')) {
        groupe = l.slice(8).trim();
      }
      continue;
    }
    const c = chaine(info, l, chaines.length + 1);
    if (!c.groupe && groupe) c.groupe = groupe;
    chaines.push(c);
    info = null;
    groupe = '';
  }
  // Numbers: the list's own when it gives them for most channels, else the order.
  const avec_chno = chaines.reduce((n, c) => n + (c.chno ? 1 : 0), 0);
  const numeros_liste = avec_chno > chaines.length / 2;
  for (const c of chaines) c.numero = numeros_liste && c.chno ? c.chno : c.position;
  return { entete, chaines };
}

export function ressemble_a_m3u(texte) {
  const t = texte.replace(/^\uFEFF/, '').trimStart();
  return t.startsWith('#EXTM3U') || /^#EXTINF:/m.test(t.slice(0, 65536));
}
