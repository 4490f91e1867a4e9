// Text helpers shared by the list, the search and the player.

// Lower case without accents, for searching ("Élysée" finds "elysee").
export function plier(texte) {
  return texte.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function initiales(nom) {
  const mots = nom.replace(/[^\p{L}\p{N} ]+/gu, ' ').trim().split(/\s+/).filter(Boolean);
  if (!mots.length) return '?';
  const i = mots.length === 1 ? mots[0].slice(0, 2) : mots[0][0] + mots[1][0];
  return i.toUpperCase();
}

// Some lists use UK for the United Kingdom where the flag is GB.
const ALIAS_PAYS = { UK: 'GB', EL: 'GR' };

export function code_pays(brut) {
  const c = (brut || '').trim().split(/[;,|\s]/)[0].toUpperCase();
  if (!/^[A-Z]{2}$/.test(c)) return '';
  return ALIAS_PAYS[c] || c;
}

export function drapeau(code) {
  if (!code) return '';
  return String.fromCodePoint(...[...code].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));
}

// Flag emoji need a font that draws them (Windows and some Linux systems
// show two letters instead); the list then shows the country code.
let _drapeaux = null;
export function drapeaux_disponibles() {
  if (_drapeaux !== null) return _drapeaux;
  try {
    const c = document.createElement('canvas');
    c.width = c.height = 32;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.font = '24px sans-serif';
    ctx.textBaseline = 'top';
    ctx.fillText(drapeau('FR'), 0, 0);
    const d = ctx.getImageData(0, 0, 32, 32).data;
    _drapeaux = false;
    for (let i = 0; i < d.length; i += 4) {
      // Coloured pixels: an emoji font drew the flag, not black letters.
      if (d[i + 3] > 0 && (Math.abs(d[i] - d[i + 1]) > 40 || Math.abs(d[i + 1] - d[i + 2]) > 40)) {
        _drapeaux = true;
        break;
      }
    }
  } catch {
    _drapeaux = false;
  }
  return _drapeaux;
}

const NOMS_PAYS = (() => {
  try {
    return new Intl.DisplayNames(['fr'], { type: 'region' });
  } catch {
    return null;
  }
})();

export function nom_pays(code) {
  if (!code || !NOMS_PAYS) return '';
  try {
    return NOMS_PAYS.of(code) || '';
  } catch {
    return '';
  }
}

export function pluriel(n, un, plusieurs) {
  return `${n.toLocaleString('fr-FR')} ${n > 1 ? plusieurs : un}`;
}
