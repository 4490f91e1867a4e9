// The public channel list in the player: shown without network from the
// shipped list, searched, starred, and remembered across a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { service, ouvrir_navigateur, capturer, nouvelle_page } from './support/programme.mjs';

let programme, navigateur;

before(async () => {
  programme = await service();
  navigateur = await ouvrir_navigateur();
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
});

test('sans réseau, les chaînes de la liste livrée s’affichent avec leur provenance', async (t) => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur);
  await page.goto(programme.url);
  const entete = (await fetch(programme.url + 'api/playlist')).headers.get('X-Provenance');
  const provenance = page.locator('#provenance');
  if (entete !== 'instantan%C3%A9') {
    // Only a run with network access gets here (scripts/navigateur.sh isolates it).
    t.diagnostic(`liste reçue avec la provenance ${entete} : réseau présent`);
    await page.locator('.ligne').first().waitFor();
    assert.equal(await provenance.textContent(), { 'en%20ligne': 'Liste en ligne', cache: 'Liste en cache' }[entete]);
    await contexte.close();
    return;
  }
  await page.locator('.ligne', { hasText: 'Kanali 7' }).waitFor();
  assert.match(await page.locator('#compte').textContent(), /^2\s059 chaînes$/);
  assert.equal(await provenance.textContent(), 'Liste intégrée');
  assert.match(await provenance.getAttribute('title'), /Hors ligne/);
  // Groups with their counts, named in French from the list's country code
  // (the list's own name in the tooltip), markers as French badges.
  const albanie = page.locator('#groupes .entree', { hasText: 'Albanie' });
  await albanie.waitFor();
  assert.match(await albanie.textContent(), /17/);
  assert.equal(await albanie.getAttribute('title'), 'Albania');
  const sd = page.locator('.ligne', { hasText: 'Kanali 7' }).locator('.badge', { hasText: 'Définition standard' });
  assert.equal(await sd.getAttribute('title'), 'Image en définition standard (pas en HD)');
  await capturer(page, 'liste-instantane');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('recherche, favoris et dernière chaîne survivent au rechargement', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur);
  await page.goto(programme.url);
  await page.locator('.ligne').first().waitFor();

  // Case and accents do not matter: "ELYSEE" would find "Élysée".
  await page.keyboard.press('/');
  await page.keyboard.type('RAI');
  await page.locator('#compte', { hasText: /^\d+ chaînes?$/ }).waitFor();
  assert.ok((await page.locator('.ligne').count()) > 0);
  await page.locator('#recherche').fill('telé');
  const avec_accent = await page.locator('#compte').textContent();
  await page.locator('#recherche').fill('TELE');
  assert.equal(await page.locator('#compte').textContent(), avec_accent);

  await page.locator('#recherche').fill('kanali');
  const ligne = page.locator('.ligne', { hasText: 'Kanali 7' });
  await ligne.hover();
  await ligne.locator('.etoile').click();
  await ligne.click();
  await page.locator('#fiche h1', { hasText: 'Kanali 7' }).waitFor();

  await page.reload();
  await page.locator('.ligne', { hasText: 'Kanali 7' }).waitFor();
  assert.equal(await page.locator('#recherche').inputValue(), 'kanali');
  // The last channel comes back in the player.
  await page.locator('#fiche h1', { hasText: 'Kanali 7' }).waitFor();
  assert.equal(await page.evaluate(() => window.kova.courant?.nom), 'Kanali 7');
  await page.locator('#filtres .entree', { hasText: 'Favoris' }).click();
  assert.deepEqual(await page.locator('.ligne .nom').allTextContents(), ['Kanali 7']);
  await capturer(page, 'favoris-apres-rechargement');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('les numéros sont ceux de la télévision du pays : dans « France », 7, 13 puis OK, 27', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur);
  await page.goto(programme.url);
  await page.locator('#groupes .entree', { hasText: 'France' }).click();
  await page.locator('#titre-vue', { hasText: 'France' }).waitFor();
  const joue = (nom) => page.waitForFunction((n) => window.kova.courant?.nom === n, nom);
  await page.keyboard.type('7');
  await joue('Arte');
  // LCP and Public Sénat share 13: the number plays the first, OK the other.
  await page.keyboard.type('13');
  await page.keyboard.press('Enter');
  await joue('LCP');
  assert.match(await page.locator('#numero-saisi').textContent(), /LCP \(1\/2\)\s+OK : Public Sénat/);
  await capturer(page, 'numero-double');
  await page.keyboard.press('Enter');
  await joue('Public Sénat');
  // From « Toutes les chaînes », the playing channel's group still counts.
  await page.locator('#filtres .entree', { hasText: 'Toutes les chaînes' }).click();
  await page.keyboard.type('27');
  await joue('franceinfo:');
  assert.equal(await page.evaluate(() => window.kova.courant.groupe), 'France');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('les chaînes illisibles dans un navigateur le disent, sans rouet', async () => {
  const { page, contexte } = await nouvelle_page(navigateur);
  await page.goto(programme.url);
  await page.locator('.ligne').first().waitFor();
  for (const [recherche, texte, lien] of [
    ['Euronews Albania', 'YouTube', 'Ouvrir la page'],
    ['Neon TV', 'RTSP', null],
    ['NHK BSP4K', 'pas de flux public', null],
  ]) {
    await page.locator('#recherche').fill(recherche);
    await page.locator('.ligne').first().click();
    const message = page.locator('#voile .message.impossible');
    await message.waitFor();
    if (texte) assert.match(await message.textContent(), new RegExp(texte));
    if (lien) assert.match(await message.getByRole('link', { name: lien }).getAttribute('href'), /^https:\/\/www\.youtube\.com\//);
    assert.equal(await page.locator('#voile .rouet').count(), 0);
  }
  await capturer(page, 'chaine-illisible');
  await contexte.close();
});

test('la liste reste utilisable sur un téléphone et sur un téléviseur', async () => {
  for (const [nom, largeur, hauteur] of [['telephone', 360, 740], ['televiseur', 1920, 1080]]) {
    const { page, erreurs, contexte } = await nouvelle_page(navigateur, { viewport: { width: largeur, height: hauteur } });
    await page.goto(programme.url);
    await page.locator('.ligne').first().waitFor();
    // Nothing sticks out sideways.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth + 1));
    if (nom === 'telephone') {
      await page.locator('#tiroir-bouton').click();
      await page.locator('#cote').getByText('Ajouter une liste').waitFor({ state: 'visible' });
      // The drawer has finished sliding in.
      await page.waitForFunction(() => document.getElementById('cote').getBoundingClientRect().left >= 0);
      await capturer(page, 'telephone-menu');
      await page.keyboard.press('Escape');
    }
    await capturer(page, nom);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  }
});
