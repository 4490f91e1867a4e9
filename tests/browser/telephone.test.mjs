// A phone, 360 to 430 px wide, held upright and sideways, a channel
// playing: every control is on screen and takes a finger (44 × 44 px at
// least, nothing over it), and upright the channel list keeps six rows in
// view. Screenshots of each orientation go to the test output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { service, ouvrir_navigateur, capturer, nouvelle_page, CAPTURES } from './support/programme.mjs';
import { preparer_flux, demarrer_origine } from './support/flux.mjs';

let programme, navigateur, origine;
const maintenant = Math.floor(Date.now() / 1000);

before(async () => {
  const dossier = preparer_flux();
  [origine, programme, navigateur] = await Promise.all([demarrer_origine(dossier), service(), ouvrir_navigateur()]);
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  origine?.arreter();
});

// A page playing a channel with tracks and a guide, among thirty.
async function telephone(largeur, hauteur) {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur, { viewport: { width: largeur, height: hauteur }, isMobile: true, hasTouch: true });
  const lignes = ['#EXTM3U', `#EXTINF:-1 tvg-id="Pistes.fr" tvg-country="FR" group-title="Essais",Mire pistes`, `${origine.url}pistes/index.m3u8`];
  for (let i = 2; i <= 30; i++) lignes.push(`#EXTINF:-1 tvg-id="C${i}.fr" tvg-country="FR" group-title="Essais",Chaîne d’essai numéro ${i} Ⓖ`, `${origine.url}ts/index.m3u8?${i}`);
  await page.route('**/api/playlist', (r) => r.fulfill({ status: 200, body: lignes.join('\n') + '\n', headers: { 'X-Provenance': 'cache' } }));
  await page.route('**/api/guide?*', (r) => {
    const ids = new URL(r.request().url()).searchParams.get('ids').split(',');
    const programmes = Array.from({ length: 6 }, (_, i) => ({ debut: maintenant - 900 + (i - 1) * 1800, fin: maintenant + 900 + (i - 1) * 1800, titre: `Émission ${i}` }));
    r.fulfill({ json: { maintenant, chaines: ids.map((id) => ({ id, etat: 'pret', programmes })) } });
  });
  await page.goto(programme.url);
  await page.locator('.ligne', { hasText: 'Mire pistes' }).tap();
  await page.waitForFunction(() => window.kova.etat === 'lecture' && document.querySelector('video').currentTime > 0.3, null, { timeout: 30000 });
  await page.locator('#b-pistes').waitFor();
  return { page, erreurs, contexte };
}

// Every control in view (or in the scrolled part of the page), brought on
// screen: whole, at least 44 × 44 px, and the one a finger there would touch.
async function commandes_au_doigt(page, cadre = 'body') {
  return page.evaluate((selecteur) => {
    const fautes = [];
    const racine = document.querySelector(selecteur);
    // (The skip link shows only once a keyboard focuses it.)
    const tous = [...racine.querySelectorAll('button, input, select, a[href]:not(.evitement), [tabindex="0"], .ligne')]
      .filter((e) => !e.disabled && e.checkVisibility({ visibilityProperty: true }) && e.getBoundingClientRect().width > 0);
    for (const e of tous) {
      // Rows scroll inside the list: those in sight only.
      if (e.classList.contains('ligne') || e.closest('.ligne')) {
        const l = document.getElementById('chaines').getBoundingClientRect();
        const r = e.getBoundingClientRect();
        if (r.top < l.top || r.bottom > l.bottom) continue;
      } else {
        e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      }
      const r = e.getBoundingClientRect();
      const nom = `${e.id || e.className || e.tagName} « ${(e.getAttribute('aria-label') || e.textContent).trim().slice(0, 30)} »`;
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) fautes.push(`${nom} hors de l’écran ${JSON.stringify(r)}`);
      else if (r.width < 44 - 0.5 || r.height < 44 - 0.5) fautes.push(`${nom} ${Math.round(r.width)}×${Math.round(r.height)}`);
      else {
        const dessus = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!e.contains(dessus)) fautes.push(`${nom} couvert par ${dessus?.className || dessus?.tagName}`);
      }
    }
    return { fautes, n: tous.length };
  }, cadre);
}

const FORMATS = [['debout', 360, 740], ['debout', 390, 844], ['debout', 430, 932], ['couche', 740, 360], ['couche', 844, 390], ['couche', 932, 430]];

for (const [sens, largeur, hauteur] of FORMATS) {
  test(`téléphone ${sens === 'debout' ? 'debout' : 'couché'} ${largeur}×${hauteur} : tout se touche du doigt`, async (t) => {
    const { page, erreurs, contexte } = await telephone(largeur, hauteur);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth + 1), 'rien ne dépasse sur le côté');
    if (sens === 'debout') {
      // Six rows of the list in view, the page unscrolled.
      await page.evaluate(() => scrollTo(0, 0));
      const lignes = await page.evaluate(() => [...document.querySelectorAll('.ligne')].filter((l) => {
        const r = l.getBoundingClientRect();
        const c = document.getElementById('chaines').getBoundingClientRect();
        return r.top >= c.top - 0.5 && r.bottom <= Math.min(c.bottom, innerHeight) + 0.5;
      }).length);
      assert.ok(lignes >= 6, `${lignes} lignes en vue`);
      t.diagnostic(`${lignes} lignes de la liste en vue`);
    }
    const nom = `telephone-${sens}-${largeur}x${hauteur}`;
    await capturer(page, nom);
    t.diagnostic(`capture : ${CAPTURES}/${nom}.png`);
    const page_entiere = await commandes_au_doigt(page);
    assert.deepEqual(page_entiere.fautes, [], `${page_entiere.n} commandes`);
    // The tracks menu and the drawer, open.
    await page.locator('#b-pistes').tap();
    await page.locator('#menu-pistes').waitFor();
    assert.deepEqual((await commandes_au_doigt(page, '#menu-pistes')).fautes, []);
    await capturer(page, `${nom}-pistes`);
    await page.locator('#b-pistes').tap();
    await page.evaluate(() => scrollTo(0, 0));
    await page.locator('#tiroir-bouton').tap();
    await page.waitForFunction(() => document.getElementById('cote').getBoundingClientRect().left >= 0);
    assert.deepEqual((await commandes_au_doigt(page, '#cote')).fautes, []);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
}
