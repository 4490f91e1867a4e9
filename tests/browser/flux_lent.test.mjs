// A small live channel, raw MPEG-TS at 240 kbit/s, paced as its server
// sends it: through the relay it plays as well as straight from its origin.
// Both are read at once by mpegts.js on a bare page (the same library and
// settings as the player), then the player itself shows it without ever
// saying « Chargement… » once the picture has started.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { RACINE, service, ouvrir_navigateur, nouvelle_page } from './support/programme.mjs';
import { REGLAGES_MPEGTS } from '../../www/js/moteur_mpegts.js';

const KBITS = 240;
const MESURE = 20000; // ms of playing counted on each side
const DOSSIER = join(RACINE, 'build', 'navigateur', 'flux');
const FICHIER = join(DOSSIER, `cadence-${KBITS}k.ts`);

let programme, navigateur, origine, adresse;

function fabriquer() {
  if (existsSync(FICHIER)) return;
  mkdirSync(DOSSIER, { recursive: true });
  // Constant-rate TS (-muxrate): its bytes come at exactly KBITS.
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', '60', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p',
    '-b:v', '100k', '-maxrate', '100k', '-bufsize', '200k', '-x264-params', 'nal-hrd=cbr', '-g', '50',
    '-c:a', 'aac', '-b:a', '32k', '-f', 'mpegts', '-muxrate', `${KBITS * 1000}`, '-muxdelay', '1', FICHIER + '.tmp',
  ], { stdio: ['ignore', 'ignore', 'inherit'] });
  execFileSync('mv', [FICHIER + '.tmp', FICHIER]);
}

function demarrer_origine() {
  const p = spawn('python3', [join(RACINE, 'tests', 'peers', 'cadence.py'), FICHIER, String(KBITS)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resoudre, rejeter) => {
    p.once('exit', (code) => rejeter(new Error(`cadence.py s’est arrêté (${code})`)));
    createInterface({ input: p.stdout }).once('line', (l) => {
      resoudre({ url: `http://127.0.0.1:${l.split(' ')[1]}/direct.ts`, arreter: () => p.kill() });
    });
  });
}

before(async () => {
  fabriquer();
  [origine, programme, navigateur] = await Promise.all([demarrer_origine(), service(), ouvrir_navigateur()]);
  adresse = origine.url;
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  origine?.arreter();
});

// Frames shown by mpegts.js on a bare page of the program's origin, reading
// `url` for MESURE ms after its first frame.
async function images(url) {
  const { page, erreurs } = await nouvelle_page(navigateur);
  await page.route('**/__nu.html', (r) => r.fulfill({
    status: 200, contentType: 'text/html',
    body: '<!DOCTYPE html><video muted playsinline></video><script src="/lib/mpegts.js"></script>',
  }));
  await page.goto(programme.url + '__nu.html');
  const n = await page.evaluate(async ({ url, reglages, mesure }) => {
    const v = document.querySelector('video');
    const j = mpegts.createPlayer({ type: 'mpegts', isLive: true, url }, reglages);
    j.attachMediaElement(v);
    j.load();
    v.play().catch(() => {});
    await new Promise((r) => v.requestVideoFrameCallback(r));
    const debut = v.getVideoPlaybackQuality().totalVideoFrames;
    await new Promise((r) => setTimeout(r, mesure));
    return v.getVideoPlaybackQuality().totalVideoFrames - debut;
  }, { url, reglages: REGLAGES_MPEGTS, mesure: MESURE });
  await page.close();
  assert.deepEqual(erreurs, []);
  return n;
}

test(`flux brut à ${KBITS} kbit/s : par le relais, au moins 90 % des images du direct`, async () => {
  const relais = new URL('/p?u=' + encodeURIComponent(adresse), programme.url).href;
  const [direct, relaye] = await Promise.all([images(adresse), images(relais)]);
  // 25 images/s: a healthy reader shows about 500 in 20 s.
  assert.ok(direct > 300, `direct : ${direct} images`);
  assert.ok(relaye >= 0.9 * direct, `relais ${relaye} images, direct ${direct}`);
});

test(`flux brut à ${KBITS} kbit/s dans le lecteur : jamais « Chargement… » une fois l’image partie`, async () => {
  const { page, erreurs } = await nouvelle_page(navigateur);
  const liste = `#EXTM3U\n#EXTINF:-1 tvg-chno="1" group-title="Essais",Petit direct\n${adresse}\n`;
  await page.route('**/api/playlist', (r) => r.fulfill({
    status: 200, body: liste,
    headers: { 'Content-Type': 'application/vnd.apple.mpegurl', 'X-Provenance': 'cache' },
  }));
  await page.goto(programme.url);
  await page.locator('.ligne', { hasText: 'Petit direct' }).click();
  await page.waitForFunction(() => document.querySelector('video')?.currentTime > 0.5, null, { timeout: 30000 });
  // From the first picture on, every word the waiting screen says.
  await page.evaluate(() => {
    window.__attentes = [];
    const ecran = document.getElementById('ecran');
    const attente = ecran.querySelector('.attente-lecture');
    new MutationObserver(() => {
      if (!attente.hidden) window.__attentes.push(attente.textContent);
    }).observe(ecran, { attributes: true, subtree: true, childList: true, characterData: true });
  });
  const t0 = await page.evaluate(() => document.querySelector('video').currentTime);
  await page.waitForTimeout(15000);
  const t1 = await page.evaluate(() => document.querySelector('video').currentTime);
  const dits = await page.evaluate(() => window.__attentes);
  assert.deepEqual(dits, [], `l’écran a dit : ${dits.join(' | ')}`);
  assert.ok(t1 - t0 > 12, `la lecture n’avance que de ${(t1 - t0).toFixed(1)} s en 15 s`);
  assert.deepEqual(erreurs, []);
});
