// Recordings from the player: « Enregistrer » (R) on a live channel made by
// ffmpeg (tests/peers/enregistrable.py), its red dot, the « Enregistrements »
// view where it plays with a seek and is deleted; a DASH channel is refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { service, ouvrir_navigateur, capturer, nouvelle_page, RACINE } from './support/programme.mjs';
import { duree_texte, taille_texte, est_dash } from '../../www/js/enregistrements.js';

let programme, navigateur, origine, base;
let page, erreurs;

function demarrer_origine() {
  const p = spawn('python3', [join(RACINE, 'tests', 'peers', 'enregistrable.py'), join(RACINE, 'build', 'essais', 'enregistrable')],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resoudre, rejeter) => {
    createInterface({ input: p.stdout }).on('line', (l) => {
      const m = /^port (\d+)/.exec(l);
      if (m) resoudre({ url: `http://127.0.0.1:${m[1]}`, arreter: () => p.kill() });
    });
    p.once('exit', (code) => rejeter(new Error(`origine arrêtée (${code})`)));
  });
}

before(async () => {
  origine = await demarrer_origine();
  base = origine.url;
  const liste = ['#EXTM3U', '#EXTINF:-1 group-title="Essais",Direct enregistrable', `${base}/ts/liste.m3u8`,
    '#EXTINF:-1 group-title="Essais",Direct DASH', `${base}/direct.mpd`].join('\n') + '\n';
  programme = await service({ liste });
  navigateur = await ouvrir_navigateur();
  ({ page, erreurs } = await nouvelle_page(navigateur));
  await page.goto(programme.url);
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  origine?.arreter();
});

test('textes des enregistrements', () => {
  assert.equal(duree_texte(42), '42 s');
  assert.equal(duree_texte(600), '10 min');
  assert.equal(duree_texte(3900), '1 h 05');
  assert.equal(taille_texte(1500000), '1,5 Mo');
  assert.equal(taille_texte(2e9), '2,0 Go');
  assert.ok(est_dash({ url: 'http://a/b.mpd?x=1' }));
  assert.ok(!est_dash({ url: 'http://a/b.m3u8', genre: 'hls' }));
});

test('R enregistre la chaîne regardée, qui se lit, se déplace et se supprime dans « Enregistrements »', async () => {
  await page.locator('.ligne', { hasText: 'Direct enregistrable' }).click();
  await page.waitForFunction(() => document.querySelector('#video').currentTime > 0.5, null, { timeout: 30000 });
  await page.keyboard.press('r');
  const choix = page.locator('#enregistrer');
  await choix.waitFor();
  assert.equal(await page.locator('#enregistrer-titre').textContent(), 'Enregistrer Direct enregistrable');
  assert.deepEqual(await page.locator('#enregistrer-choix button').allTextContents(), ['30 minutes', '1 heure', '2 heures']);
  await page.locator('#enregistrer-choix button', { hasText: '30 minutes' }).click();
  await page.locator('#annonce', { hasText: 'Enregistrement de Direct enregistrable commencé' }).waitFor();
  // The red dot, and the count in the sidebar.
  await page.locator('.ligne.enregistre', { hasText: 'Direct enregistrable' }).waitFor({ timeout: 10000 });
  assert.equal(await page.locator('#filtres .entree', { hasText: 'Enregistrements' }).locator('.n').textContent(), '1');
  await capturer(page, 'enregistrement-point-rouge');

  // A few seconds in the file, then the view.
  for (let i = 0; ; i++) {
    const r = await fetch(programme.url + 'api/enregistrements');
    if ((await r.json()).enregistrements[0]?.duree >= 6) break;
    assert.ok(i < 120, 'rien d’enregistré après 60 s');
    await new Promise((r) => setTimeout(r, 500));
  }
  await page.locator('#filtres .entree', { hasText: 'Enregistrements' }).click();
  const vue = page.locator('#enregistrements');
  await vue.locator('.enr-ligne', { hasText: 'En cours' }).waitFor();
  assert.match(await page.locator('#enregistrements-libre').textContent(), /^Espace libre : [\d,]+ [KMGT]?o/);
  await vue.getByRole('button', { name: 'Lire' }).click();
  await page.waitForFunction(() => document.querySelector('#enregistrements-video').currentTime > 1, null, { timeout: 30000 });
  // Seek back to the start: the file is served by ranges.
  await page.waitForFunction(() => document.querySelector('#enregistrements-video').currentTime > 3, null, { timeout: 30000 });
  await page.evaluate(() => { document.querySelector('#enregistrements-video').currentTime = 0.2; });
  await page.waitForFunction(() => {
    const v = document.querySelector('#enregistrements-video');
    return v.currentTime > 0.3 && v.currentTime < 2.5 && !v.seeking;
  }, null, { timeout: 20000 }).catch(async (e) => {
    const v = await page.evaluate(() => {
      const v = document.querySelector('#enregistrements-video');
      const b = [];
      for (let i = 0; i < v.buffered.length; i++) b.push([v.buffered.start(i), v.buffered.end(i)]);
      return { t: v.currentTime, seeking: v.seeking, paused: v.paused, rs: v.readyState, b, d: v.duration };
    });
    throw new Error(`${e.message} ${JSON.stringify(v)}`);
  });
  await capturer(page, 'enregistrements-vue');
  const supprimer = vue.getByRole('button', { name: 'Supprimer' });
  await supprimer.click();
  await vue.getByRole('button', { name: 'Arrêter et supprimer ?' }).click();
  await vue.locator('#enregistrements-etat', { hasText: 'Aucun enregistrement' }).waitFor();
  await page.locator('#enregistrements-fermer').click();
  await page.locator('.ligne.enregistre').waitFor({ state: 'detached', timeout: 20000 });
  assert.deepEqual(erreurs, []);
});

test('une chaîne DASH ne s’enregistre pas, et le dit', async () => {
  await page.locator('.ligne', { hasText: 'Direct DASH' }).click();
  await page.locator('#chaines').focus();
  await page.keyboard.press('r');
  await page.locator('#annonce', { hasText: 'Enregistrement impossible pour cette chaîne (DASH)' }).waitFor();
});
