// Where the arrow keys take the focus, as on a set-top box: to the nearest
// control in the direction pressed, judged by where the controls are on the
// screen. Every visible button, field, link or element with tabindex="0"
// takes part wherever it is on the page, so a new control (a button in the
// control bar, a view in the sidebar) needs no code here. Only the controls
// of an open modal dialog, or of an element marked data-piege (the drawer, a
// menu), count while it is open. A zone marked data-memoire (the sidebar,
// the player) gives the focus back to its last control, else to its current
// entry (aria-current), when the arrows come back to it.

const FOCALISABLES = 'button, input, select, textarea, a[href], [tabindex]';

// Pixels that two neighbours may overlap and still count as side by side.
const CHEVAUCHEMENT = 4;

export function visible(e) {
  if (e.disabled || e.tabIndex < 0 || e.closest('[inert]')) return false;
  if (!e.checkVisibility({ visibilityProperty: true })) return false;
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.right > 0 && r.left < innerWidth;
}

// The part of the page the arrows move in now.
export function cadre() {
  const modal = [...document.querySelectorAll('dialog[open]')].reverse().find((d) => d.matches(':modal'));
  if (modal) return modal;
  return [...document.querySelectorAll('[data-piege]')].find((p) => p.checkVisibility()) || document.body;
}

export function candidats(racine = cadre()) {
  return [...racine.querySelectorAll(FOCALISABLES)].filter(visible);
}

// How far `c` is from `d` going `sens` ('haut', 'bas', 'gauche', 'droite'),
// or Infinity when it is not that way. Along the way counts once, sideways
// twice: the control straight ahead wins over a nearer one off to the side.
export function distance(d, c, sens) {
  const horizontal = sens === 'gauche' || sens === 'droite';
  const avant = { haut: d.top - c.bottom, bas: c.top - d.bottom, gauche: d.left - c.right, droite: c.left - d.right }[sens];
  if (avant < -CHEVAUCHEMENT) return Infinity;
  // Not ahead at all: its middle must be beyond ours.
  const milieu = (r) => (horizontal ? r.left + r.width / 2 : r.top + r.height / 2);
  if ((sens === 'haut' || sens === 'gauche') ? milieu(c) >= milieu(d) : milieu(c) <= milieu(d)) return Infinity;
  const [a1, a2, b1, b2] = horizontal ? [d.top, d.bottom, c.top, c.bottom] : [d.left, d.right, c.left, c.right];
  const cote = Math.max(0, b1 - a2, a1 - b2);
  return Math.max(0, avant) + 2 * cote;
}

// The control to go to from `depuis` (an element, or a rectangle when the
// place on screen is not an element's, as the chosen row of the list).
export function voisin(depuis, sens, liste = candidats()) {
  const d = depuis instanceof Element ? depuis.getBoundingClientRect() : depuis;
  let meilleur = null;
  let score = Infinity;
  for (const c of liste) {
    if (c === depuis || (depuis instanceof Element && (c.contains(depuis) || depuis.contains(c)))) continue;
    const s = distance(d, c.getBoundingClientRect(), sens);
    if (s < score) [meilleur, score] = [c, s];
  }
  return meilleur && entree_de_zone(meilleur, depuis);
}

const derniers = new WeakMap(); // zone -> its last focused control

addEventListener('focusin', (e) => {
  const z = e.target.closest?.('[data-memoire]');
  if (z) derniers.set(z, e.target);
});

// Coming into a zone with a memory: where the viewer was, or its current entry.
function entree_de_zone(cible, depuis) {
  const z = cible.closest('[data-memoire]');
  if (!z || (depuis instanceof Element && z.contains(depuis))) return cible;
  const d = derniers.get(z);
  if (d?.isConnected && visible(d)) return d;
  const actuelle = [...z.querySelectorAll('[aria-current="true"]')].find(visible);
  return actuelle || cible;
}

// Moves the focus; returns the control reached, or null when there is none
// that way.
export function deplacer(sens, depuis = document.activeElement) {
  const c = voisin(depuis, sens);
  if (!c) return null;
  c.focus();
  c.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  return c;
}

export const SENS = { ArrowUp: 'haut', ArrowDown: 'bas', ArrowLeft: 'gauche', ArrowRight: 'droite' };
