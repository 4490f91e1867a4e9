// What the relay hands over never runs as the player: a relayed SVG or HTML
// page opened in a tab of its own (« Ouvrir l'image dans un nouvel onglet »)
// runs no script and cannot reach the player's storage or routes, while
// logos, « Mes listes » and playback through the same relay still work.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { service, ouvrir_navigateur, capturer, nouvelle_page } from './support/programme.mjs';
import { preparer_flux, demarrer_origine } from './support/flux.mjs';

let programme, navigateur, origine;
let page, contexte, erreurs;

const relais = (u) => `p?u=${encodeURIComponent(u)}`;

// Each trap leaves a mark wherever its script could reach.
const PIEGE = `window.execute = true;
  try { localStorage.setItem('kova.piege', location.href); } catch (e) {}
  fetch('/api/playlist').catch(() => {});`;

before(async () => {
  const dossier = preparer_flux();
  writeFileSync(join(dossier, 'piege.svg'),
    `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><script>${PIEGE}</script>` +
    '<rect width="64" height="64" fill="red"/></svg>');
  writeFileSync(join(dossier, 'piege.html'), `<!doctype html><title>Piège</title><script>${PIEGE}</script><p>Piège</p>`);
  writeFileSync(join(dossier, 'logo.svg'),
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="teal"/></svg>');
  origine = await demarrer_origine(dossier);
  writeFileSync(join(dossier, 'avec-logo.m3u'),
    `#EXTM3U\r\n#EXTINF:-1 tvg-logo="${origine.url}logo.svg" group-title="Essais",Mire à logo\r\n${origine.url}ts/index.m3u8\r\n`);
  programme = await service();
  navigateur = await ouvrir_navigateur();
  ({ page, contexte, erreurs } = await nouvelle_page(navigateur));
  await page.goto(programme.url);
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  origine?.arreter();
});

test('« Mes listes », le logo et la lecture passent par le relais', async () => {
  await page.locator('#ajout-ouvrir').click();
  await page.locator('#ajout-url').fill(origine.url + 'avec-logo.m3u');
  await page.locator('#ajout-nom').fill('Logos');
  await page.locator('#ajout-valider').click();
  await page.locator('#sources .entree', { hasText: 'Logos' }).waitFor();
  const ligne = page.locator('.ligne', { hasText: 'Mire à logo' });
  await ligne.locator('.logo img').evaluate((img) =>
    img.complete && img.naturalWidth > 0 ? true : new Promise((ok, ko) => { img.onload = () => ok(true); img.onerror = ko; }));
  assert.equal(await ligne.locator('.logo img').evaluate((img) => img.naturalWidth), 64);
  await ligne.click();
  await page.waitForFunction(() => document.querySelector('video').currentTime > 1, null, { timeout: 30000 });
  await capturer(page, 'relais-logo-lecture');
  assert.deepEqual(erreurs, []);
});

test('un SVG ou une page relayés, ouverts dans un onglet, n’exécutent rien', async () => {
  for (const fichier of ['piege.svg', 'piege.html']) {
    const onglet = await contexte.newPage();
    const demandes = [];
    onglet.on('request', (r) => demandes.push(r.url()));
    const reponse = await onglet.goto(programme.url + relais(origine.url + fichier));
    assert.equal(reponse.status(), 200, fichier);
    assert.equal(reponse.headers()['content-security-policy'], 'sandbox', fichier);
    assert.equal(reponse.headers()['x-content-type-options'], 'nosniff', fichier);
    // No script ran, and the tab's origin is opaque: no storage of the player's.
    assert.equal(await onglet.evaluate(() => window.execute), undefined, fichier);
    assert.equal(await onglet.evaluate(() => { try { return localStorage.length; } catch (e) { return e.name; } }),
      'SecurityError', fichier);
    assert.deepEqual(demandes.filter((u) => u.includes('/api/')), [], fichier);
    await onglet.close();
  }
  assert.equal(await page.evaluate(() => localStorage.getItem('kova.piege')), null);
  assert.ok(await page.evaluate(() => Object.keys(localStorage).some((k) => k.startsWith('kova.'))));
});
