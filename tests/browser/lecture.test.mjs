// Playing through the relay: a subscription list served by a local origin
// holds real streams made by ffmpeg (HLS in TS, HLS in fMP4, DASH) and a
// channel whose server answers 404.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { service, ouvrir_navigateur, capturer, nouvelle_page } from './support/programme.mjs';
import { preparer_flux, demarrer_origine, ecrire_liste } from './support/flux.mjs';

let programme, navigateur, origine, adresse_liste;
let page, contexte, erreurs;

before(async () => {
  const dossier = preparer_flux();
  origine = await demarrer_origine(dossier);
  adresse_liste = ecrire_liste(dossier, origine.url);
  writeFileSync(join(dossier, 'page.html'), '<!doctype html><title>Pas une liste</title><p>Bonjour</p>');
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

async function ajouter_liste(adresse, nom = '') {
  await page.locator('#ajout-ouvrir').click();
  await page.locator('#ajout-url').fill(adresse);
  await page.locator('#ajout-nom').fill(nom);
  await page.locator('#ajout-valider').click();
}

const video_avance = (secondes) =>
  page.waitForFunction((s) => document.querySelector('video').currentTime > s, secondes, { timeout: 30000 });

test('une liste à soi s’ajoute, et chaque genre de flux se lit par le relais', async () => {
  await ajouter_liste(adresse_liste, 'Essais');
  await page.locator('#sources .entree', { hasText: 'Essais' }).waitFor();
  assert.equal(await page.locator('#compte').textContent(), '5 chaînes');
  // The provenance chip speaks of the list on screen, not of the public one.
  assert.equal(await page.locator('#provenance').textContent(), 'Liste à jour');
  await page.locator('#sources .entree', { hasText: 'Liste publique' }).click();
  assert.match(await page.locator('#provenance').textContent(), /^Liste (intégrée|en cache|en ligne)$/);
  await page.locator('#sources .entree', { hasText: 'Essais' }).click();
  const demandes = [];
  page.on('request', (r) => demandes.push(r.url()));
  for (const nom of ['Mire HLS TS', 'Mire HLS fMP4', 'Mire DASH']) {
    demandes.length = 0;
    await page.locator('.ligne', { hasText: nom }).click();
    await video_avance(2);
    assert.equal(await page.evaluate(() => window.kova.etat), 'lecture', nom);
    // Nothing went straight to the origin: everything passed through the relay.
    assert.deepEqual(demandes.filter((u) => u.startsWith(origine.url)), [], nom);
    assert.ok(demandes.some((u) => u.startsWith(programme.url + 'p?u=')), nom);
    await capturer(page, `lecture-${nom.split(' ').pop().toLowerCase()}`);
  }
  assert.deepEqual(erreurs, []);
});

test('un flux en deux qualités propose le choix de la qualité', async () => {
  await page.locator('.ligne', { hasText: 'Mire deux qualités' }).click();
  await video_avance(1);
  await page.getByRole('button', { name: 'Qualité, audio et sous-titres' }).click();
  const qualite = page.getByRole('group', { name: 'Qualité' });
  assert.deepEqual(await qualite.getByRole('menuitemradio').allTextContents(), ['Automatique', '240p', '144p']);
  await qualite.getByRole('menuitemradio', { name: '144p' }).click();
  await page.waitForFunction(() => document.querySelector('video').videoHeight === 144, null, { timeout: 20000 });
  await capturer(page, 'qualite');
});

test('un serveur qui répond 404 donne un message en français et « Réessayer »', async () => {
  await page.locator('.ligne', { hasText: 'Chaîne disparue' }).click();
  const message = page.locator('#voile .message.erreur');
  await message.waitFor();
  assert.match(await message.textContent(), /a refusé le flux \(erreur 404/);
  await message.getByRole('button', { name: 'Réessayer' }).click();
  await page.locator('#voile .message.erreur').waitFor();
  await capturer(page, 'erreur-404');
});

test('le clavier change de chaîne, tape un numéro, coupe le son', async () => {
  await page.locator('.ligne', { hasText: 'Mire HLS TS' }).click();
  await video_avance(0.5);
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => window.kova.courant?.nom === 'Mire HLS fMP4');
  await video_avance(1);
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => window.kova.courant?.nom === 'Mire DASH');
  await page.keyboard.press('1');
  await page.waitForFunction(() => window.kova.courant?.nom === 'Mire HLS TS');
  const muet = await page.evaluate(() => document.querySelector('video').muted);
  await page.keyboard.press('m');
  assert.equal(await page.evaluate(() => document.querySelector('video').muted), !muet);
  await page.keyboard.press('m');
  await video_avance(0.5);
  await capturer(page, 'zapping');
});

test('une adresse qui n’est pas une liste, ou qui manque, est expliquée', async () => {
  for (const [adresse, attendu] of [
    [origine.url + 'page.html', /ne donne pas une liste de chaînes M3U.*Pas une liste/s],
    [origine.url + 'absente.m3u', /erreur 404/],
    ['ftp://exemple.fr/liste.m3u', /http:\/\/ ou https:\/\//],
  ]) {
    await ajouter_liste(adresse);
    const message = page.locator('#ajout-message');
    await message.filter({ hasText: attendu }).waitFor();
    await capturer(page, 'ajout-refuse');
    await page.locator('#ajout-annuler').click();
  }
});

test('une liste se retire, et revient avec « Annuler »', async () => {
  const source = page.locator('#sources li', { hasText: 'Essais' });
  await source.getByRole('button', { name: 'Retirer « Essais »' }).click();
  await source.waitFor({ state: 'detached' });
  await page.locator('#annonce').getByRole('button', { name: 'Annuler' }).click();
  await page.locator('#sources li', { hasText: 'Essais' }).waitFor();
  await page.reload();
  await page.locator('#sources li', { hasText: 'Essais' }).waitFor();
});
