// The programme guide in the player: a subscription list whose x-tvg-url
// names an XMLTV file on a local origin; now and next under its channels,
// the panel under the player and the grid, in the viewer's time zone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { service, ouvrir_navigateur, capturer, nouvelle_page } from './support/programme.mjs';
import { demarrer_origine } from './support/flux.mjs';
import { en_cours_et_suivant, ligne_guide, lots, lire_reponse } from '../../www/js/guide.js';

const ZONE = 'America/New_York';
let programme, navigateur, origine, dossier, adresse_liste;
const maintenant = Math.floor(Date.now() / 1000);

// "20261216203000 +0000"
function xmltv(t) {
  const d = new Date(t * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getUTCFullYear()}${p(d.getUTCMonth() + 1)}${p(d.getUTCDate())}${p(d.getUTCHours())}${p(d.getUTCMinutes())}00 +0000`;
}

function grille(id, nom) {
  let s = '';
  // Half-hour programmes from an hour ago to a day ahead, the current one
  // starting 10 minutes ago.
  for (let debut = maintenant - 600 - 3600; debut < maintenant + 86400; debut += 1800) {
    const titre = debut === maintenant - 600 ? `${nom} en direct` : `${nom} à ${xmltv(debut).slice(8, 12)}`;
    s += `<programme start="${xmltv(debut)}" stop="${xmltv(debut + 1800)}" channel="${id}"><title><![CDATA[${titre}]]></title>`
      + `<desc>Résumé &amp; invités</desc><category>Société</category></programme>\n`;
  }
  return s;
}

before(async () => {
  dossier = mkdtempSync(join(tmpdir(), 'kova-guide-'));
  origine = await demarrer_origine(dossier);
  writeFileSync(join(dossier, 'guide.xml'),
    `<?xml version="1.0" encoding="UTF-8"?>\n<tv>${grille('Essai1.fr', 'Journal')}${grille('Essai2.fr', 'Météo')}</tv>\n`);
  const lignes = [`#EXTM3U x-tvg-url="${origine.url}guide.xml"`];
  for (const [id, nom] of [['Essai1.fr', 'Chaîne Un'], ['Essai2.fr', 'Chaîne Deux'], ['SansGuide.fr', 'Chaîne Trois']])
    lignes.push(`#EXTINF:-1 tvg-id="${id}" group-title="Essais",${nom}`, `${origine.url}absente/${id}.m3u8`);
  writeFileSync(join(dossier, 'abonnement.m3u'), lignes.join('\n') + '\n');
  adresse_liste = `${origine.url}abonnement.m3u`;
  programme = await service();
  navigateur = await ouvrir_navigateur();
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  origine?.arreter();
  rmSync(dossier, { recursive: true, force: true });
});

test('le texte du guide : maintenant et ensuite, état, lots, réponse vérifiée', () => {
  const p = [{ debut: 200, fin: 300, titre: 'B' }, { debut: 100, fin: 200, titre: 'A' }];
  assert.deepEqual(en_cours_et_suivant(p, 150), { actuel: p[1], suivant: p[0] });
  assert.deepEqual(en_cours_et_suivant(p, 50), { actuel: null, suivant: p[1] });
  assert.equal(ligne_guide({ etat: 'aucun guide pour cette chaîne', programmes: [] }, 0).texte, 'Pas de guide');
  assert.equal(ligne_guide({ etat: 'en cours : 1 fichier sur 3', programmes: [] }, 0).texte, 'Guide en préparation…');
  assert.deepEqual(lots(['a', 'b', 'a', '', 'c'], 2), [['a', 'b'], ['c']]);
  const r = lire_reponse({ chaines: [{ id: 'x', etat: 'à jour', programmes: [{ debut: 1, fin: 2, titre: 3 }, { debut: 1, fin: 2, titre: 't' }] }, null, { id: 5 }] });
  assert.deepEqual([...r.keys()], ['x']);
  assert.equal(r.get('x').programmes.length, 1);
});

test('maintenant et ensuite sous les chaînes, le panneau sous le lecteur, la grille', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur, { timezoneId: ZONE });
  await page.goto(programme.url);
  await page.locator('#ajout-ouvrir').click();
  await page.locator('#ajout-url').fill(adresse_liste);
  await page.locator('#ajout-nom').fill('Essais');
  await page.locator('#ajout-valider').click();
  await page.locator('#sources .entree', { hasText: 'Essais' }).waitFor();

  // The import runs in the background; the rows fill in once it is done.
  const heure = (t) => new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit', timeZone: ZONE }).format(new Date(t * 1000));
  const un = page.locator('.ligne', { hasText: 'Chaîne Un' });
  await un.locator('.guide-texte', { hasText: 'Journal en direct' }).waitFor({ timeout: 30000 });
  assert.equal(await un.locator('.guide-texte').textContent(),
    `${heure(maintenant - 600)} Journal en direct · ${heure(maintenant + 1200)} Journal à ${xmltv(maintenant + 1200).slice(8, 12)}`);
  const largeur = await un.locator('.guide-barre > span').evaluate((e) => parseFloat(e.style.width));
  assert.ok(largeur > 20 && largeur < 50, `barre de progression à ${largeur} %`);
  await page.locator('.ligne', { hasText: 'Chaîne Trois' }).locator('.guide-texte', { hasText: 'Pas de guide' }).waitFor();
  await capturer(page, 'guide-lignes');

  // The playing channel's next hours, under the player.
  await un.click();
  const panneau = page.locator('.guide-panneau');
  await panneau.locator('.guide-programme.actuel', { hasText: 'Journal en direct' }).waitFor();
  assert.ok((await panneau.locator('.guide-programme').count()) >= 40);
  assert.equal(await panneau.locator('.guide-programme.actuel .guide-details').textContent(), 'Société');
  assert.equal(await panneau.locator('.guide-programme.actuel .guide-description').textContent(), 'Résumé & invités');
  await capturer(page, 'guide-panneau');
  // The full-screen zap banner says what is on now.
  assert.equal(await page.locator('#bandeau .maintenant').textContent(), `${heure(maintenant - 600)} Journal en direct`);

  // The grid, from the keyboard; in the menu, a letter looks for a group.
  const grille = page.getByRole('dialog', { name: 'Grille des programmes' });
  await page.locator('#sources .entree').first().focus();
  await page.keyboard.press('g');
  assert.equal(await grille.isVisible(), false);
  await page.locator('#chaines').focus();
  await page.keyboard.press('g');
  await grille.locator('.grille-prog.actuel').first().waitFor();
  assert.deepEqual(await grille.locator('.grille-chaine').allTextContents(), ['Chaîne Un', 'Chaîne Deux', 'Chaîne Trois']);
  assert.equal(await grille.locator('.grille-sans').textContent(), 'Pas de guide');
  const focalise = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  assert.match(await focalise(), /^Chaîne Un : Journal en direct, de /);
  await page.keyboard.press('ArrowDown');
  assert.match(await focalise(), /^Chaîne Deux : Météo en direct, de /);
  await page.keyboard.press('ArrowRight');
  assert.match(await focalise(), new RegExp(`^Chaîne Deux : Météo à ${xmltv(maintenant + 1200).slice(8, 12)}`));
  await grille.getByRole('button', { name: 'Maintenant' }).click();
  assert.match(await focalise(), /^Chaîne Un : Journal en direct/);
  await capturer(page, 'guide-grille');
  await page.keyboard.press('Escape');
  assert.equal(await grille.isVisible(), false);

  // On a phone the day's programmes scroll inside the panel: the channel
  // list below stays within reach.
  await page.setViewportSize({ width: 390, height: 844 });
  const haut = await panneau.evaluate((e) => e.getBoundingClientRect().height);
  assert.ok(haut < 844 / 2, `panneau du guide haut de ${haut} px sur un téléphone`);
  await capturer(page, 'guide-telephone');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});
