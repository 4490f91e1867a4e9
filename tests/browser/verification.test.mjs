// Checking a list's channels from the player: what playing says, the
// progress bar that can be stopped, a badge on each row, the summary, and
// the filter « Masquer les chaînes hors service » with the group counts
// following it, remembered across a reload. The channels come from a real
// HLS origin (ffmpeg) and from tests/peers/chaines.py on three loopback hosts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { service, ouvrir_navigateur, capturer, nouvelle_page, RACINE } from './support/programme.mjs';
import { preparer_flux, demarrer_origine } from './support/flux.mjs';

let programme, navigateur, statique, chaines, dossier;

function demarrer_chaines() {
  const p = spawn('python3', ['-u', join(RACINE, 'tests', 'peers', 'chaines.py'), join(RACINE, 'build', 'navigateur', 'chaines'),
    '--hotes', '127.0.0.1,127.0.0.2,127.0.0.3', '--muet'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resoudre, rejeter) => {
    createInterface({ input: p.stdout }).on('line', (l) => {
      const m = /^port (\d+)$/.exec(l);
      if (m) resoudre({ port: Number(m[1]), arreter: () => p.kill() });
    });
    p.on('exit', (code) => rejeter(new Error(`origine des chaînes arrêtée (${code})`)));
  });
}

// Name, group, address, and the badge the check gives.
function liste() {
  const c = (hote, chemin) => `http://${hote}:${chaines.port}${chemin}`;
  return [
    ['Mire HLS TS', 'Essais', statique.url + 'ts/index.m3u8', 'En service · 240p'], // as played
    ['Chaîne disparue', 'Essais', statique.url + 'absente/index.m3u8', 'Hors service'],
    ['Deux qualités', 'Essais', c('127.0.0.1', '/a/hls/maitre.m3u8'), 'En service · 1080p'],
    ['Direct brut', 'Essais', c('127.0.0.2', '/b/ts'), 'En service'],
    ['En panne', 'Autres', c('127.0.0.2', '/c/erreur'), 'Hors service'],
    ['Réservée', 'Autres', c('127.0.0.1', '/d/geo'), 'Géobloquée'],
    ['Vitrine', 'Autres', c('127.0.0.1', '/e/page'), 'Page web'],
    ['Sur YouTube', 'Autres', 'https://www.youtube.com/@essai/live', 'Non vérifiable'],
    ['Muette', 'Autres', c('127.0.0.3', '/f/muet'), 'Hors service'],
  ];
}

before(async () => {
  dossier = preparer_flux();
  [programme, navigateur, statique, chaines] = await Promise.all([
    service(), ouvrir_navigateur(), demarrer_origine(dossier), demarrer_chaines(),
  ]);
  const lignes = ['#EXTM3U'];
  for (const [nom, groupe, url] of liste()) lignes.push(`#EXTINF:-1 group-title="${groupe}",${nom}`, url);
  writeFileSync(join(dossier, 'verification.m3u'), lignes.join('\n') + '\n');
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  statique?.arreter();
  chaines?.arreter();
});

const verdict = (page, nom) => page.locator('.ligne', { hasText: nom }).locator('.badge.verdict');

test('vérifier une liste : barre de progression, arrêt, badges, résumé et filtre gardé', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur);
  await page.goto(programme.url);
  await page.locator('#ajout-ouvrir').click();
  await page.locator('#ajout-url').fill(statique.url + 'verification.m3u');
  await page.locator('#ajout-nom').fill('Essais vérifiés');
  await page.locator('#ajout-valider').click();
  await page.locator('#compte', { hasText: /^9 chaînes$/ }).waitFor();
  assert.equal(await page.locator('.badge.verdict').count(), 0);

  // Playing says what it saw, before any check.
  await page.locator('.ligne', { hasText: 'Chaîne disparue' }).click();
  await verdict(page, 'Chaîne disparue').waitFor();
  assert.equal(await verdict(page, 'Chaîne disparue').textContent(), 'Hors service');
  assert.match(await verdict(page, 'Chaîne disparue').getAttribute('title'), /^Hors service : introuvable — /);
  await page.locator('.ligne', { hasText: 'Mire HLS TS' }).click();
  await verdict(page, 'Mire HLS TS').waitFor();
  assert.equal(await verdict(page, 'Mire HLS TS').textContent(), 'En service · 240p');

  // A check, stopped at once: what was known stays counted.
  await page.locator('#verif-lancer').click();
  const progression = page.locator('#verif-progression');
  await progression.waitFor();
  assert.match(await page.locator('#verif-texte').textContent(), /^\d chaînes? sur 9 vérifiées?$/);
  assert.ok(await page.locator('#verif-lancer').isDisabled());
  await capturer(page, 'verification-en-cours');
  await page.locator('#verif-arreter').click();
  await page.locator('#verif-resume', { hasText: /^Vérification arrêtée \(\d chaînes? sur 9 vérifiées?\)/ }).waitFor();
  assert.ok(await progression.isHidden());

  // Again, to the end: every row gets its badge, and the summary says it all.
  await page.locator('#verif-lancer').click();
  await page.locator('#verif-resume', { hasText: /^Vérification terminée/ }).waitFor({ timeout: 90000 });
  assert.equal(await page.locator('#verif-resume-texte').textContent(),
    'Vérification terminée : 3 en service, 3 hors service, 1 géobloquée, 1 page web, 1 non vérifiable.');
  for (const [nom, , , badge] of liste()) assert.equal(await verdict(page, nom).textContent(), badge, nom);
  assert.match(await verdict(page, 'Muette').getAttribute('title'), /^Hors service : délai dépassé — /);
  assert.match(await verdict(page, 'En panne').getAttribute('title'), /^Hors service : erreur du serveur — .*503/);
  assert.equal(await page.locator('#verif-lancer').textContent(), 'Vérifier à nouveau');  // its words, beside the icon
  await capturer(page, 'verification-terminee');

  // The filter hides what is out of service; the counts follow it.
  const groupe = (nom) => page.locator('#groupes .entree', { hasText: nom }).locator('.n');
  assert.equal(await groupe('Autres').textContent(), '5');
  await page.locator('#verif-masquer').click();
  await page.locator('#compte', { hasText: /^6 chaînes$/ }).waitFor();
  assert.equal(await groupe('Essais').textContent(), '3');
  assert.equal(await groupe('Autres').textContent(), '3');
  assert.equal(await page.locator('.ligne', { hasText: 'Muette' }).count(), 0);
  await page.locator('#groupes .entree', { hasText: 'Autres' }).click();
  assert.deepEqual(await page.locator('.ligne .nom').allTextContents(), ['Réservée', 'Vitrine', 'Sur YouTube']);

  // Remembered for this source, and the verdicts come back from the program.
  await page.reload();
  await page.locator('.ligne', { hasText: 'Vitrine' }).waitFor();
  assert.equal(await page.locator('#verif-masquer').getAttribute('aria-pressed'), 'true');
  await page.locator('#filtres .entree', { hasText: 'Toutes les chaînes' }).click();
  await page.locator('#compte', { hasText: /^6 chaînes$/ }).waitFor();
  assert.equal(await verdict(page, 'Deux qualités').textContent(), 'En service · 1080p');
  // The public list has its own filter, off.
  await page.locator('#sources .entree', { hasText: 'Liste publique' }).click();
  await page.locator('.ligne').first().waitFor();
  assert.equal(await page.locator('#verif-masquer').getAttribute('aria-pressed'), 'false');
  await capturer(page, 'verification-filtre');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});
