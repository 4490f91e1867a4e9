// Live TV against an origin that misbehaves as public streams do (segments
// lost, a server that goes away and comes back, an address that refuses,
// audio only, raw MPEG-TS): what the viewer sees in each case.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { service, ouvrir_navigateur, capturer, nouvelle_page, port_libre } from './support/programme.mjs';
import { demarrer_direct } from './support/flux.mjs';

const PANNE = 10; // seconds without the origin: long enough for several retries
const ABANDON = 20000; // the player's own limit for an outage, shortened here

let programme, navigateur, origine, page, erreurs, port_ferme;

before(async () => {
  [origine, programme, navigateur, port_ferme] = await Promise.all([
    demarrer_direct(PANNE), service(), ouvrir_navigateur(), port_libre(),
  ]);
  ({ page, erreurs } = await nouvelle_page(navigateur));
  const o = origine.url;
  const chaines = [
    ['Direct troué', o + 'troue/liste.m3u8'],
    ['Enregistrement troué', o + 'enregistre/liste.m3u8'],
    ['Direct en panne', o + 'direct/liste.m3u8'],
    ['Direct en longue panne', o + 'direct/liste.m3u8?longue'],
    ['Adresse fermée', `http://127.0.0.1:${port_ferme}/liste.m3u8`],
    ['Radio du test', o + 'radio/liste.m3u8'],
    ['Direct brut', o + 'brut/direct.ts'],
    ['Flux sans nom de type', o + 'brut/flux'],
  ];
  const liste = ['#EXTM3U', ...chaines.flatMap(([nom, url], i) => [`#EXTINF:-1 tvg-chno="${i + 1}" group-title="Essais",${nom}`, url])];
  await page.addInitScript((panne) => (window.kova = { delais: { panne } }), ABANDON);
  await page.route('**/api/playlist', (r) => r.fulfill({
    status: 200, body: liste.join('\n') + '\n',
    headers: { 'Content-Type': 'application/vnd.apple.mpegurl', 'X-Provenance': 'cache' },
  }));
  await page.goto(programme.url);
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  origine?.arreter();
});

const temps = () => page.evaluate(() => document.querySelector('video').currentTime);
const avance_au_dela = (t, timeout = 40000) =>
  page.waitForFunction((x) => document.querySelector('video').currentTime > x, t, { timeout });

// Plays a channel and records every state it goes through.
async function choisir(nom) {
  await page.locator('.ligne', { hasText: nom }).click();
  await page.waitForFunction((n) => window.kova.courant?.nom === n, nom);
  await page.evaluate(() => {
    window.__etats = [];
    window.__attentes = new Set(); // what the frozen picture said
    window.__suivi?.disconnect();
    const ecran = document.getElementById('ecran');
    const attente = ecran.querySelector('.attente-lecture');
    window.__suivi = new MutationObserver(() => {
      window.__etats.push(ecran.dataset.etat);
      if (!attente.hidden) window.__attentes.add(attente.textContent);
    });
    window.__suivi.observe(ecran, { attributes: true, attributeFilter: ['data-etat'], subtree: true, childList: true, characterData: true });
  });
}

async function jamais_en_erreur(nom) {
  const etats = await page.evaluate(() => window.__etats);
  assert.ok(!etats.includes('erreur'), `${nom} : ${etats.join(' → ')}`);
  assert.equal(await page.locator('#ecran [role=alert]').count(), 0, nom);
}

const badge_direct = () => page.locator('.direct-zone .direct', { hasText: 'EN DIRECT' });

const SCENARIOS = [
  {
    nom: 'Direct troué',
    // Every seventh segment answers 404: skipped, the picture goes on; a
    // pause leaves the viewer behind with a way back to the live edge.
    async verifier() {
      await avance_au_dela(0.5);
      await badge_direct().waitFor();
      const depuis = origine.lignes();
      await origine.vu(/^404 \/troue\//);
      await avance_au_dela((await temps()) + 6);
      await jamais_en_erreur(this.nom);
      assert.ok(origine.lignes() > depuis);
      // The server is there, only a segment is missing: no « Reconnexion… ».
      const dits = await page.evaluate(() => [...window.__attentes]);
      assert.ok(!dits.includes('Reconnexion…'), dits.join(' | '));

      const t_pause = await page.evaluate(() => {
        const v = document.querySelector('video');
        v.pause();
        return v.currentTime;
      });
      const retour = page.getByRole('button', { name: 'Revenir au direct' });
      await retour.waitFor({ timeout: 30000 });
      assert.ok(await badge_direct().isHidden());
      // Timeshift: playing again goes on from the pause, still behind.
      await page.evaluate(() => document.querySelector('video').play());
      await avance_au_dela(t_pause + 0.5);
      assert.ok((await temps()) < t_pause + 3, 'la lecture reprend là où elle s’était arrêtée');
      assert.ok(await retour.isVisible());
      await capturer(page, 'direct-en-retard');
      await retour.click();
      await badge_direct().waitFor({ timeout: 20000 });
      assert.equal(await page.evaluate(() => document.querySelector('video').paused), false);
    },
  },
  {
    nom: 'Enregistrement troué',
    // The third segment of a recorded list is missing: it is skipped.
    async verifier() {
      await origine.vu(/^404 \/enregistre\/s2\.ts$/);
      await avance_au_dela(8.5);
      await jamais_en_erreur(this.nom);
      assert.ok(await badge_direct().isHidden(), 'un enregistrement n’est pas en direct');
    },
  },
  {
    nom: 'Direct en panne',
    // The origin refuses every connection for a while, then comes back:
    // the frozen picture says so, and comes back without a click.
    async verifier(t) {
      await avance_au_dela(2);
      const depuis = origine.lignes();
      await page.evaluate(() => {
        const v = document.querySelector('video');
        window.__derniere_image = performance.now();
        v.requestVideoFrameCallback(function suivre(maintenant) {
          window.__derniere_image = maintenant;
          v.requestVideoFrameCallback(suivre);
        });
      });
      origine.panne();
      await origine.vu(/^panne$/, depuis);
      const occupe = page.locator('#ecran[aria-busy="true"] .attente-lecture');
      await occupe.waitFor({ timeout: 40000 });
      const gel = await page.evaluate(() => ({
        temps: document.querySelector('video').currentTime,
        delai: performance.now() - window.__derniere_image,
      }));
      t.diagnostic(`« ${await occupe.textContent()} » ${Math.round(gel.delai)} ms après la dernière image`);
      assert.match(await occupe.textContent(), /^(Reconnexion|Chargement)…$/);
      // The origin is gone: the player says that it reconnects.
      await page.locator('#ecran .attente-lecture', { hasText: 'Reconnexion…' }).waitFor({ timeout: 40000 });
      await capturer(page, 'panne-reconnexion');
      assert.equal(await temps(), gel.temps, 'l’image est figée');

      await origine.vu(/^retour$/, depuis);
      const retour = Date.now();
      await avance_au_dela(gel.temps + 2, 60000);
      await page.locator('#ecran[aria-busy="true"]').waitFor({ state: 'detached' });
      t.diagnostic(`image revenue ${Date.now() - retour} ms après le retour de l’origine`);
      assert.equal(await page.evaluate(() => window.kova.etat), 'lecture');
      await jamais_en_erreur(this.nom);
    },
  },
  {
    nom: 'Direct en longue panne',
    // An outage longer than the player waits: the French reason and
    // « Réessayer », which brings the channel back once the origin is.
    async verifier() {
      await avance_au_dela(1);
      const depuis = origine.lignes();
      origine.panne(ABANDON / 1000 + 15);
      const alerte = page.locator('#ecran [role=alert]');
      await alerte.waitFor({ timeout: ABANDON + 30000 });
      assert.match(await alerte.textContent(), /injoignable.*connexion refusée/s);
      await capturer(page, 'longue-panne');
      await origine.vu(/^retour$/, depuis);
      await alerte.getByRole('button', { name: 'Réessayer' }).click();
      await avance_au_dela(0.5);
      assert.equal(await alerte.count(), 0);
    },
  },
  {
    nom: 'Adresse fermée',
    // Nothing listens there: the relay's French reason, at once.
    async verifier() {
      const alerte = page.locator('#ecran [role=alert]');
      await alerte.waitFor({ timeout: 20000 });
      const texte = await alerte.textContent();
      assert.match(texte, /injoignable/);
      assert.match(texte, /connexion refusée/);
      assert.doesNotMatch(texte, /Bad Gateway/i);
      await alerte.getByRole('button', { name: 'Réessayer' }).waitFor();
      await capturer(page, 'adresse-fermee');
    },
  },
  {
    nom: 'Radio du test',
    // Audio only: a radio screen with the name and a moving counter.
    async verifier() {
      const radio = page.locator('.radio');
      await radio.waitFor();
      assert.equal(await radio.locator('.radio-nom').textContent(), 'Radio du test');
      const avant = await radio.locator('.radio-temps').textContent();
      await page.waitForFunction((a) => document.querySelector('.radio-temps').textContent !== a, avant);
      await capturer(page, 'radio');
      await jamais_en_erreur(this.nom);
    },
  },
  {
    nom: 'Direct brut',
    // Raw MPEG-TS sent at the pace of the picture, through mpegts.js; the
    // same without a telling address or type is known by its first bytes.
    async verifier() {
      await avance_au_dela(2);
      assert.ok(await page.evaluate(() => document.querySelector('video').videoWidth) > 0);
      await badge_direct().waitFor();
      assert.equal(await page.locator('.radio').isVisible(), false);
      await capturer(page, 'direct-brut');
      await jamais_en_erreur(this.nom);
    },
  },
  {
    nom: 'Flux sans nom de type',
    async verifier() {
      await avance_au_dela(2);
      await badge_direct().waitFor();
      await jamais_en_erreur(this.nom);
    },
  },
];

for (const s of SCENARIOS) {
  test(s.nom, async (t) => {
    await choisir(s.nom);
    await s.verifier(t);
    assert.deepEqual(erreurs, []);
  });
}
