// A viewer with a TV remote: arrows, OK and Back only. `aller` presses the
// arrows toward a control as someone looking at the screen would, and fails
// when the focus never gets there.
import assert from 'node:assert/strict';

// What has the focus, and where it is on screen (the list: its chosen row).
function position(selecteur) {
  const a = document.activeElement;
  const nom = (e) => e.id || e.dataset?.cle || e.getAttribute?.('aria-label') || e.textContent?.trim().slice(0, 30) || e.tagName;
  const ici = a === document.body ? 'image' : a.id === 'chaines' ? `chaines:${a.querySelector('.ligne.selection')?.dataset.index ?? ''}` : nom(a);
  const cible = document.querySelector(selecteur);
  if (!cible) return { ici, absente: true };
  if (a === cible) return { ici, arrivee: true };
  const zone = a.id === 'chaines' ? a.querySelector('.ligne.selection') || a : a === document.body ? null : a;
  const r = (e) => {
    const b = e.getBoundingClientRect();
    return { haut: b.top, bas: b.bottom, gauche: b.left, droite: b.right };
  };
  // In the list up and down change channel (but up from the first row goes
  // to what is above the list), on the volume they set it.
  const premiere = a.id === 'chaines' && a.querySelector('.ligne.selection')?.dataset.index === '0';
  const lateral = (a.id === 'chaines' && !premiere) || a.id === 'volume' || !!a.closest('.ligne');
  const visible = cible.checkVisibility({ visibilityProperty: true }) && cible.getBoundingClientRect().width > 0;
  return { ici, lateral, visible, dedans: !!zone && zone.contains(cible), de: zone && r(zone), vers: r(cible), largeur: innerWidth, cible: nom(cible) };
}

// The arrows that lead toward the target, best first: along the wider gap,
// then along the other; then the others, as someone going round an obstacle.
const TOUTES = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'];

function fleches({ de, vers, lateral, dedans, largeur }) {
  if (!de) return [vers.gauche + vers.droite < largeur ? 'ArrowLeft' : 'ArrowRight'];
  if (dedans) return ['ArrowRight']; // a row's own buttons are at its right
  const droite = vers.gauche - de.droite;
  const gauche = de.gauche - vers.droite;
  const bas = vers.haut - de.bas;
  const haut = de.haut - vers.bas;
  const h = droite >= -4 ? ['ArrowRight', droite] : gauche >= -4 ? ['ArrowLeft', gauche] : null;
  const v = bas >= -4 ? ['ArrowDown', bas] : haut >= -4 ? ['ArrowUp', haut] : null;
  let vers_elle = h && v ? (h[1] >= v[1] ? [h[0], v[0]] : [v[0], h[0]]) : [(h || v)?.[0]];
  // Where up and down do something else, a viewer goes sideways first.
  if (lateral) vers_elle = h ? [h[0]] : ['ArrowLeft'];
  const ensuite = TOUTES.filter((t) => !lateral || t === 'ArrowLeft' || t === 'ArrowRight');
  return [...vers_elle, ...ensuite].filter((x, i, t) => x && t.indexOf(x) === i);
}

export async function aller(page, selecteur, max = 40) {
  const chemin = [];
  const essayees = new Set();
  for (let i = 0; i < max; i++) {
    const p = await page.evaluate(position, selecteur);
    if (p.arrivee) return chemin;
    assert.ok(!p.absente && p.visible, `${selecteur} : introuvable ou caché dans la page`);
    let bouge = false;
    for (const touche of fleches(p)) {
      if (essayees.has(`${p.ici} ${touche}`)) continue;
      essayees.add(`${p.ici} ${touche}`);
      await page.keyboard.press(touche);
      const apres = await page.evaluate(position, selecteur);
      chemin.push(`${touche.slice(5)}→${apres.ici}`);
      if (apres.ici !== p.ici) {
        bouge = true;
        break;
      }
    }
    if (!bouge) break;
  }
  assert.fail(`${selecteur} : injoignable aux flèches depuis ${chemin.length ? '' : 'ici'} (${chemin.join(', ')})`);
}

// A key of the remote that a keyboard does not have (ChannelUp, MediaLast,
// GoBack…), as the browser receives it.
export async function touche_distante(page, key) {
  const cdp = await page.context().newCDPSession(page);
  for (const type of ['rawKeyDown', 'keyUp']) await cdp.send('Input.dispatchKeyEvent', { type, key, code: '' });
  await cdp.detach();
}

// Walks to a control and presses OK on it.
export async function ok(page, selecteur) {
  await aller(page, selecteur);
  await page.keyboard.press('Enter');
}

// Every control in view that a finger or the remote may use, marked so
// that each can be found again: [data-essai] attributes, returned as selectors.
export function marquer_commandes(page) {
  return page.evaluate(() => {
    const sortie = [];
    let n = 0;
    for (const e of document.querySelectorAll('[data-essai]')) delete e.dataset.essai;
    // An open dialog or menu keeps the arrows: only its own controls count.
    const cadre = [...document.querySelectorAll('dialog[open]')].find((d) => d.matches(':modal'))
      || [...document.querySelectorAll('[data-piege]')].find((p) => p.checkVisibility()) || document;
    for (const e of cadre.querySelectorAll('button, input, select, textarea, a[href], [tabindex]')) {
      if (e.disabled || e.tabIndex < 0 || !e.checkVisibility({ visibilityProperty: true })) continue;
      const r = e.getBoundingClientRect();
      // In view (a long sidebar scrolls: its entries beyond are the same kind).
      if (r.width === 0 || r.bottom <= 0 || r.top >= innerHeight || r.right <= 0 || r.left >= innerWidth) continue;
      e.dataset.essai = String(++n);
      sortie.push(`[data-essai="${n}"]`);
    }
    return sortie;
  });
}
