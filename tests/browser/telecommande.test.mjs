// A TV remote is enough: on a 1920×1080 screen, every action of the page
// with the arrows, OK, Back and the media keys alone (text is typed as a
// TV's on-screen keyboard would). Each control is reached by pressing the
// arrows toward it, as a viewer would; one that cannot be reached fails.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { service, ouvrir_navigateur, capturer, nouvelle_page } from './support/programme.mjs';
import { preparer_flux, demarrer_origine, demarrer_direct, ecrire_liste } from './support/flux.mjs';
import { aller, ok, marquer_commandes, touche_distante } from './support/telecommande.mjs';

let programme, navigateur, origine, direct, adresse_liste, page, erreurs;
const maintenant = Math.floor(Date.now() / 1000);

before(async () => {
  const dossier = preparer_flux();
  [origine, direct, programme, navigateur] = await Promise.all([demarrer_origine(dossier), demarrer_direct(), service(), ouvrir_navigateur()]);
  adresse_liste = ecrire_liste(dossier, origine.url);
  ({ page, erreurs } = await nouvelle_page(navigateur, { viewport: { width: 1920, height: 1080 } }));
  const o = origine.url;
  const chaines = [
    ['Mire pistes', 'Pistes.fr', o + 'pistes/index.m3u8'],
    ['Mire pistes bis', 'PistesBis.fr', o + 'pistes/index.m3u8?bis'],
    ['Mire DASH pistes', 'PistesDash.fr', o + 'pistes_dash/manifest.mpd'],
    ['Direct', 'Direct.fr', direct.url + 'direct/liste.m3u8'],
  ];
  const liste = ['#EXTM3U', ...chaines.flatMap(([nom, id, url]) => [`#EXTINF:-1 tvg-id="${id}" tvg-country="FR" group-title="Essais",${nom}`, url])];
  await page.route('**/api/playlist', (r) => r.fulfill({
    status: 200, body: liste.join('\n') + '\n', headers: { 'Content-Type': 'application/vnd.apple.mpegurl', 'X-Provenance': 'cache' },
  }));
  // Half-hour programmes around now for every channel asked about.
  await page.route('**/api/guide?*', (r) => {
    const q = new URL(r.request().url()).searchParams;
    const programmes = (id) => Array.from({ length: 8 }, (_, i) => {
      const debut = maintenant - 900 + (i - 1) * 1800;
      return { debut, fin: debut + 1800, titre: `${id} ${i}` };
    });
    r.fulfill({ json: { maintenant, chaines: q.get('ids').split(',').map((id) => ({ id, etat: 'pret', programmes: programmes(id) })) } });
  });
  await page.goto(programme.url);
  await page.locator('.ligne', { hasText: 'Mire pistes' }).first().waitFor();
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
  origine?.arreter();
  direct?.arreter();
});

const presser = async (...touches) => {
  for (const t of touches) await page.keyboard.press(t);
};
const courant = () => page.evaluate(() => window.kova.courant?.nom);
const focus = () => page.evaluate(() => {
  const a = document.activeElement;
  return a === document.body ? 'image' : a.id || a.dataset.cle || a.getAttribute('aria-label') || a.textContent.trim();
});
const lecture = (nom) => page.waitForFunction((n) => window.kova.courant?.nom === n && window.kova.etat === 'lecture'
  && document.querySelector('video').currentTime > 0.3, nom, { timeout: 30000 });

test('sources, listes et groupes : ajouter, actualiser, retirer et rétablir une liste, ouvrir un groupe', async () => {
  await presser('Escape');
  assert.equal(await focus(), 'chaines');
  await ok(page, '#ajout-ouvrir');
  assert.equal(await focus(), 'ajout-url');
  await page.keyboard.type(adresse_liste);
  await aller(page, '#ajout-nom');
  await page.keyboard.type('Essais à moi');
  await ok(page, '#ajout-valider');
  await page.locator('#titre-vue', { hasText: 'Essais à moi' }).waitFor();
  const id = await page.evaluate(() => window.kova.magasin.abonnements[0].id);
  await ok(page, `[data-cle="r:${id}"]`);
  await page.locator('#annonce', { hasText: 'actualisée' }).waitFor();
  await ok(page, `[data-cle="x:${id}"]`);
  await page.locator('#annonce', { hasText: 'retirée' }).waitFor();
  // The button is gone: the focus is on « Annuler », and OK brings the list back.
  assert.equal(await focus(), 'Annuler');
  await presser('Enter');
  await page.locator(`#sources [data-cle="s:${id}"]`).waitFor();
  await ok(page, '[data-cle="s:publique"]');
  await ok(page, '[data-cle="g:Essais"]');
  assert.equal(await page.locator('#titre-vue').textContent(), 'Essais');
  assert.equal(await focus(), 'chaines');
  assert.deepEqual(erreurs, []);
});

test('recherche : atteindre le champ, taper, descendre dans la liste et lire', async () => {
  await aller(page, '#recherche');
  await page.keyboard.type('pistes bis');
  await presser('ArrowDown', 'Enter');
  await lecture('Mire pistes bis');
  await aller(page, '#recherche');
  await page.keyboard.type(''); // the field keeps its text; Back empties it
  await presser('Escape');
  assert.equal(await page.locator('#recherche').inputValue(), '');
});

// Every control in view is walked to; one that cannot be reached fails.
async function tout_atteindre(etat) {
  const commandes = await marquer_commandes(page);
  const manquees = [];
  for (const c of commandes) {
    try {
      await aller(page, c);
    } catch (e) {
      manquees.push(e.message);
    }
  }
  assert.deepEqual(manquees, [], `${etat} : ${commandes.length} commandes`);
  return commandes.length;
}

test('chaque commande à l’écran est atteinte aux flèches : page, menu des pistes, grille, plein écran', async (t) => {
  await presser('Escape');
  await aller(page, '[data-cle="g:Essais"]');
  await presser('Enter', 'Home', 'Enter');
  await lecture('Mire pistes');
  await page.locator('#b-pistes').waitFor();
  await page.locator('.guide-panneau .guide-bouton').waitFor();
  const n = [await tout_atteindre('la page')];
  await capturer(page, 'telecommande-focus');
  await ok(page, '#b-pistes');
  n.push(await tout_atteindre('le menu des pistes'));
  await presser('Escape');
  await ok(page, '.guide-panneau .guide-bouton');
  await page.locator('dialog.guide-grille .grille-prog').first().waitFor();
  n.push(await tout_atteindre('la grille'));
  await presser('Escape');
  await ok(page, '#b-plein');
  await page.waitForFunction(() => !!document.fullscreenElement && document.activeElement === document.body);
  await presser('ArrowRight');
  n.push(await tout_atteindre('le plein écran'));
  await presser('Escape', 'Escape');
  await page.waitForFunction(() => !document.fullscreenElement);
  t.diagnostic(`commandes atteintes : ${n.join(', ')}`);
});

test('les commandes du lecteur : lecture, son, volume, pistes retenues d’une chaîne à l’autre', async () => {
  const video = (f) => page.evaluate(f);
  await ok(page, '#b-lecture');
  await page.waitForFunction(() => document.querySelector('video').paused);
  await presser('Enter');
  await page.waitForFunction(() => !document.querySelector('video').paused);
  await ok(page, '#b-muet');
  assert.equal(await video(() => document.querySelector('video').muted), true);
  await presser('Enter');
  await aller(page, '#volume');
  const avant = await video(() => document.querySelector('video').volume);
  await presser('ArrowDown', 'ArrowDown');
  assert.ok((await video(() => document.querySelector('video').volume)) < avant);
  // Tracks named by their language; subtitles off until asked for.
  await ok(page, '#b-pistes');
  const menu = page.locator('#menu-pistes');
  await menu.waitFor();
  assert.deepEqual(await menu.getByRole('menuitemradio').allTextContents(), ['Français', 'Allemand', 'Désactivés', 'Français']);
  assert.equal(await menu.getByRole('menuitemradio', { name: 'Désactivés' }).getAttribute('aria-checked'), 'true');
  await capturer(page, 'telecommande-pistes');
  await aller(page, '#menu-pistes [data-cle="audio:1"]');
  await presser('Enter');
  await menu.waitFor({ state: 'hidden' });
  assert.equal(await focus(), 'b-pistes');
  await presser('Enter');
  await aller(page, '#menu-pistes [data-cle="sous_titres:0"]');
  await presser('Enter');
  const affiches = () => page.waitForFunction(() => [...document.querySelector('video').textTracks].filter((t) => t.mode === 'showing' && t.cues?.length).length === 1);
  await affiches();
  // Back closes the menu without choosing.
  await presser('Enter', 'Escape');
  await menu.waitFor({ state: 'hidden' });
  // The next channel with the same languages gets them at once, DASH too.
  for (const nom of ['Mire pistes bis', 'Mire DASH pistes']) {
    await aller(page, '#chaines');
    await presser('ArrowDown');
    await lecture(nom);
    await ok(page, '#b-pistes');
    await page.waitForFunction(() => document.querySelector('#menu-pistes [data-cle="sous_titres:0"]')?.getAttribute('aria-checked') === 'true');
    assert.equal(await menu.getByRole('menuitemradio', { name: 'Allemand' }).getAttribute('aria-checked'), 'true', nom);
    await affiches();
    await presser('Escape');
  }
  assert.deepEqual(erreurs, []);
});

test('« Revenir au direct », le guide et sa grille, l’aide, les favoris', async () => {
  await aller(page, '#chaines');
  await presser('End');
  await presser('Enter');
  await lecture('Direct');
  // A pause leaves the viewer behind the live edge.
  await ok(page, '#b-lecture');
  const retour = page.getByRole('button', { name: 'Revenir au direct' });
  await retour.waitFor({ timeout: 30000 });
  await ok(page, '.revenir-direct');
  await page.locator('.direct-zone .direct', { hasText: 'EN DIRECT' }).waitFor({ timeout: 20000 });
  // The guide: its panel's button, then the grid with the arrows.
  await ok(page, '.guide-panneau .guide-bouton');
  const grille = page.locator('dialog.guide-grille');
  await grille.locator('.grille-prog').first().waitFor();
  assert.match(await focus(), /^Mire pistes : Pistes\.fr 1,/);
  await presser('ArrowRight');
  assert.match(await focus(), /^Mire pistes : Pistes\.fr 2,/);
  await presser('ArrowDown');
  assert.match(await focus(), /^Mire pistes bis : PistesBis\.fr 2,/);
  // Up from the first channel: the grid's own buttons.
  await presser('ArrowUp', 'ArrowUp');
  assert.equal(await focus(), 'Maintenant');
  await aller(page, 'dialog.guide-grille .grille-tete button:last-of-type');
  await aller(page, 'dialog.guide-grille .grille-prog.actuel');
  await capturer(page, 'telecommande-grille');
  await presser('Enter');
  await grille.waitFor({ state: 'hidden' });
  await ok(page, '.guide-panneau .guide-bouton');
  await grille.locator('.grille-prog').first().waitFor();
  await presser('Escape');
  await grille.waitFor({ state: 'hidden' });
  // Help, closed with Back.
  await ok(page, '#aide-bouton');
  await page.locator('#aide').waitFor();
  await presser('Escape');
  await page.locator('#aide').waitFor({ state: 'hidden' });
  // A favourite from the card under the picture, then the list's own star.
  await ok(page, '.etoile-fiche');
  await page.locator('.etoile-fiche.active').waitFor();
  await ok(page, '[data-cle="f:favoris"]');
  await page.locator('#titre-vue', { hasText: 'Favoris' }).waitFor();
  // Right: the chosen row's own buttons, « Monter », « Descendre », the star.
  const libelles = [];
  for (let i = 0; i < 3; i++) {
    await presser('ArrowRight');
    libelles.push(await focus());
  }
  assert.deepEqual(libelles, ['Monter', 'Descendre', 'Retirer Mire pistes des favoris']);
  await presser('Enter');
  await page.getByText('Pas encore de favoris').waitFor();
  assert.deepEqual(erreurs, []);
});

test('plein écran à la télécommande : OK montre la liste, Retour revient, les pistes à une touche', async () => {
  await ok(page, '[data-cle="g:Essais"]');
  await presser('Home', 'Enter');
  await lecture('Mire pistes');
  // After reading « Au programme » lower down, full screen is still the picture.
  await page.locator('#scene').evaluate((s) => (s.scrollTop = 250));
  await ok(page, '#b-plein');
  await page.waitForFunction(() => !!document.fullscreenElement && document.activeElement === document.body);
  const image = await page.locator('#image').boundingBox();
  assert.deepEqual([image.x, image.y, image.width], [0, 0, 1920], JSON.stringify(image));
  assert.ok(image.height >= 1080 - 60, JSON.stringify(image));
  assert.equal(await page.locator('.guide-panneau').isVisible(), false);
  // The button let go of the focus: OK brings the list and the banner.
  assert.equal(await focus(), 'image');
  await presser('Enter');
  await page.locator('#colonne').waitFor({ state: 'visible' });
  await page.locator('#bandeau').waitFor({ state: 'visible' });
  await presser('ArrowDown');
  assert.equal(await courant(), 'Mire pistes', 'over the picture the list only moves');
  await capturer(page, 'telecommande-plein-liste');
  await presser('Escape');
  await page.locator('#colonne').waitFor({ state: 'hidden' });
  // Up and down zap; right brings the control bar, on the tracks.
  await presser('ArrowDown');
  await lecture('Mire pistes bis');
  await presser('ArrowRight');
  assert.equal(await focus(), 'b-pistes');
  await presser('Enter');
  await page.locator('#menu-pistes').waitFor();
  await capturer(page, 'telecommande-plein-pistes');
  await presser('Escape');
  assert.equal(await focus(), 'b-pistes');
  await presser('ArrowLeft');
  assert.notEqual(await focus(), 'b-pistes');
  await presser('ArrowRight', 'ArrowUp');
  assert.equal(await focus(), 'image');
  // Left brings the list too; back, then back out of full screen.
  await presser('ArrowLeft');
  await page.locator('#colonne').waitFor({ state: 'visible' });
  assert.equal(await focus(), 'chaines');
  await presser('Escape', 'ArrowRight', 'Escape');
  assert.equal(await focus(), 'image');
  assert.equal(await page.evaluate(() => !!document.fullscreenElement), true);
  await presser('Escape');
  // The focus comes back where it was.
  await page.waitForFunction(() => !document.fullscreenElement && document.activeElement.id === 'b-plein');
  assert.deepEqual(erreurs, []);
});

test('touches média : lecture et pause, chaîne suivante et précédente, dernière chaîne, bandeau', async () => {
  await presser('MediaPlayPause');
  await page.waitForFunction(() => document.querySelector('video').paused);
  await presser('MediaPlayPause');
  await page.waitForFunction(() => !document.querySelector('video').paused);
  const avant = await courant();
  await presser('MediaTrackNext');
  await page.waitForFunction((n) => window.kova.courant?.nom !== n, avant);
  const suivante = await courant();
  await touche_distante(page, 'ChannelUp');
  await page.waitForFunction((n) => window.kova.courant?.nom === n, avant);
  await touche_distante(page, 'MediaLast');
  await page.waitForFunction((n) => window.kova.courant?.nom === n, suivante);
  await touche_distante(page, 'MediaPause');
  await page.waitForFunction(() => document.querySelector('video').paused);
  await touche_distante(page, 'MediaPlay');
  await page.waitForFunction(() => !document.querySelector('video').paused);
  // The banner on demand; Back as some TVs send it.
  await touche_distante(page, 'Info');
  await page.locator('#bandeau').waitFor({ state: 'attached' });
  await ok(page, '#aide-bouton');
  await page.locator('#aide').waitFor();
  await touche_distante(page, 'GoBack');
  await page.locator('#aide').waitFor({ state: 'hidden' });
  assert.deepEqual(erreurs, []);
});
