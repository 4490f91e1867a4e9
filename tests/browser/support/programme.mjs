// Starts the built program headless on a free port with a throw-away HOME,
// and Debian's chromium through playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const RACINE = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const PROGRAMME = process.env.KOVA_PROGRAMME || join(RACINE, 'build', 'kova-iptv');
export const CAPTURES = join(RACINE, 'build', 'navigateur', 'captures');

export function port_libre() {
  return new Promise((resoudre, rejeter) => {
    const s = createServer();
    s.once('error', rejeter);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resoudre(port));
    });
  });
}

async function attendre(url, delai = 15000) {
  const fin = Date.now() + delai;
  while (Date.now() < fin) {
    try {
      const r = await fetch(url);
      if (r.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${url} ne répond pas`);
}

// `liste`: a channel list the program finds in its cache (fresh, so served
// as it is), in place of the public one.
export async function demarrer_programme({ liste } = {}) {
  const maison = mkdtempSync(join(tmpdir(), 'kova-navigateur-'));
  if (liste !== undefined) {
    mkdirSync(join(maison, 'donnees', 'KOVA IPTV'), { recursive: true });
    writeFileSync(join(maison, 'donnees', 'KOVA IPTV', 'playlist.m3u8'), liste);
  }
  const port = await port_libre();
  const p = spawn(PROGRAMME, ['--sans-fenetre', '--sans-navigateur', '--port', String(port)], {
    env: { ...process.env, HOME: maison, XDG_DATA_HOME: join(maison, 'donnees') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let erreurs = '';
  p.stderr.on('data', (d) => (erreurs += d));
  const url = `http://127.0.0.1:${port}/`;
  await attendre(url + '__kova_iptv');
  return {
    url,
    maison,
    erreurs: () => erreurs,
    async arreter() {
      if (p.exitCode === null) {
        const fini = new Promise((r) => p.once('exit', r));
        p.kill('SIGINT');
        await Promise.race([fini, new Promise((r) => setTimeout(r, 3000))]);
        if (p.exitCode === null) p.kill('SIGKILL');
      }
      rmSync(maison, { recursive: true, force: true });
    },
  };
}

export const DRAPEAUX_CHROMIUM = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function ouvrir_navigateur() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: process.env.KOVA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: DRAPEAUX_CHROMIUM,
  });
}

export async function capturer(page, nom) {
  mkdirSync(CAPTURES, { recursive: true });
  await page.screenshot({ path: join(CAPTURES, `${nom}.png`) });
}

// The program under test: the built one, or an already running service
// named by KOVA_SERVICE (to try the player against another build).
export async function service(options) {
  if (process.env.KOVA_SERVICE) {
    const url = process.env.KOVA_SERVICE.replace(/\/?$/, '/');
    return { url, maison: '', erreurs: () => '', arreter: async () => {} };
  }
  return demarrer_programme(options);
}

// A page with its console errors collected, for a clearer failure.
export async function nouvelle_page(navigateur, options = {}) {
  const contexte = await navigateur.newContext({ viewport: { width: 1366, height: 800 }, locale: 'fr-FR', ...options });
  const page = await contexte.newPage();
  const erreurs = [];
  page.on('pageerror', (e) => erreurs.push(e.message));
  return { contexte, page, erreurs };
}
