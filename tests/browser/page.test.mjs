// The page as viewers meet it: damaged storage, resized windows, a phone, a
// remote (keyboard only), search scope and logos on a long scroll.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { service, ouvrir_navigateur, capturer, nouvelle_page } from './support/programme.mjs';
import { demarrer_origine } from './support/flux.mjs';

let programme, navigateur;

before(async () => {
  programme = await service();
  navigateur = await ouvrir_navigateur();
});

after(async () => {
  await navigateur?.close();
  await programme?.arreter();
});

// A page whose storage holds `valeurs` (raw text per key) before it starts.
async function page_avec(valeurs = {}, options = {}) {
  const p = await nouvelle_page(navigateur, options);
  await p.contexte.addInitScript((v) => {
    if (sessionStorage.getItem('kova-essai')) return; // only before the first load
    sessionStorage.setItem('kova-essai', '1');
    for (const [k, x] of Object.entries(v)) localStorage.setItem('kova.' + k, x);
  }, valeurs);
  return p;
}

const focus = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a.id || a.dataset.cle || a.className;
});

test('une mémoire abîmée ne vide pas la page : chaque clé, chaque mauvaise forme', async () => {
  const poisons = { null: 'null', nombre: '42', objet: '{"a":1}', liste: '[1,"x",null]', texte: 'pas du json {' };
  const cles = ['listes', 'favoris', 'recents', 'dernier', 'vue', 'recherche', 'volume', 'muet', 'liste.l1'];
  for (const [nom, valeur] of Object.entries(poisons)) {
    const valeurs = Object.fromEntries(cles.map((k) => [k, valeur]));
    // An object for a list and a list for an object, key by key.
    if (nom === 'objet') valeurs.vue = '{"source":5,"filtre":{"x":1}}';
    if (nom === 'liste') valeurs.dernier = '[]';
    const { page, erreurs, contexte } = await page_avec(valeurs);
    const avertissements = [];
    page.on('console', (m) => m.type() === 'warning' && avertissements.push(m.text()));
    await page.goto(programme.url);
    await page.locator('.ligne', { hasText: 'Kanali 7' }).waitFor();
    assert.match(await page.locator('#compte').textContent(), /2\s059 chaînes/, nom);
    assert.deepEqual(erreurs, [], nom);
    // One remark per damaged key, not one per read.
    const parcle = avertissements.filter((a) => a.includes('« favoris »'));
    assert.ok(parcle.length <= 1, `${nom} : ${avertissements.join(' | ')}`);
    if (nom === 'texte') await capturer(page, 'memoire-abimee');
    await contexte.close();
  }
});

test('mémoire pleine : la page marche et le dit une fois', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur);
  await contexte.addInitScript(() => {
    Storage.prototype.setItem = () => {
      throw new DOMException('plein', 'QuotaExceededError');
    };
    // Every notice shown, however briefly.
    window.__annonces = [];
    addEventListener('DOMContentLoaded', () => {
      const a = document.getElementById('annonce');
      new MutationObserver(() => window.__annonces.push(a.firstChild?.textContent || '')).observe(a, { childList: true });
    });
  });
  await page.goto(programme.url);
  await page.locator('.ligne', { hasText: 'Kanali 7' }).click();
  await page.locator('.ligne', { hasText: 'A2 CNN' }).locator('.etoile').click();
  await page.locator('.ligne', { hasText: 'News 24' }).click();
  const annonces = await page.evaluate(() => window.__annonces);
  assert.equal(annonces.filter((a) => a.includes('mémoire du navigateur est pleine')).length, 1, annonces.join(' | '));
  assert.ok(annonces.some((a) => a.includes('ajoutée aux favoris')));
  assert.equal(await page.evaluate(() => window.kova.courant.nom), 'News 24');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('les lignes suivent la taille du texte à chaque redimensionnement, l’image garde 16:9', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur);
  await page.goto(programme.url);
  await page.locator('.ligne').first().waitFor();
  for (const [l, h] of [[1366, 768], [1920, 1080], [1280, 720], [1366, 768]]) {
    await page.setViewportSize({ width: l, height: h });
    await page.waitForFunction(() => {
      const [a, b] = document.querySelectorAll('.ligne');
      const ha = a.getBoundingClientRect(), hb = b.getBoundingClientRect();
      const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
      return Math.abs(hb.top - ha.top) === Math.round(ha.height) && Math.abs(ha.height - Math.round(rem * 3.5)) < 1;
    });
    const image = await page.locator('#image').boundingBox();
    assert.ok(Math.abs(image.width / image.height - 16 / 9) < 0.02, `${l}×${h} : ${image.width}×${image.height}`);
    const commandes = await page.locator('#commandes').boundingBox();
    assert.ok(commandes.y >= image.y + image.height - 1, 'les commandes sont sous l’image');
    assert.ok(image.y + image.height + commandes.height <= h, `${l}×${h} : le lecteur tient en hauteur`);
  }
  await page.setViewportSize({ width: 1920, height: 1080 });
  await capturer(page, 'redimensionne-1920');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('le message d’une chaîne illisible tient dans l’image, à 1280×720 comme sur un téléphone', async () => {
  for (const [nom, options] of [
    ['ecran-1280', { viewport: { width: 1280, height: 720 } }],
    ['telephone-390', { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true }],
  ]) {
    const { page, erreurs, contexte } = await nouvelle_page(navigateur, options);
    await page.goto(programme.url);
    await page.locator('.ligne').first().waitFor();
    await page.locator('#recherche').fill('Euronews Albania');
    await page.locator('.ligne').first().click();
    const message = page.locator('#voile .message');
    await message.waitFor();
    const m = await message.boundingBox();
    const image = await page.locator('#image').boundingBox();
    assert.ok(m.y >= image.y - 1 && m.y + m.height <= image.y + image.height + 1, `${nom} : message ${JSON.stringify(m)} image ${JSON.stringify(image)}`);
    assert.ok(await message.getByRole('link', { name: 'Ouvrir la page' }).isVisible(), nom);
    if (nom.startsWith('telephone')) {
      // No keyboard talk on a touch screen; the provenance chip says its name.
      assert.equal(await page.locator('#aide-bouton').isVisible(), false);
      assert.equal(await page.locator('#provenance').isVisible(), true);
      assert.ok((await page.locator('#provenance').boundingBox()).width > 40, 'étiquette lisible');
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth + 1));
      await page.locator('#recherche').fill('');
      await page.locator('.ligne', { hasText: 'Kanali 7' }).waitFor();
      // The whole name fits on the row of a phone.
      const coupe = await page.locator('.ligne', { hasText: 'Kanali 7' }).locator('.nom')
        .evaluate((n) => n.scrollWidth > n.clientWidth);
      assert.equal(coupe, false);
    }
    await capturer(page, `message-${nom}`);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  }
  const { page, contexte } = await nouvelle_page(navigateur, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  await page.goto(programme.url);
  await page.locator('.accueil').waitFor();
  assert.equal(await page.locator('.astuce-clavier').isVisible(), false);
  await contexte.close();
});

test('une télécommande suffit : des groupes à une chaîne qui joue, sans souris', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur, { viewport: { width: 1920, height: 1080 } });
  await page.goto(programme.url);
  await page.locator('.ligne').first().waitFor();
  await page.keyboard.press('Escape'); // to the list
  assert.equal(await focus(page), 'chaines');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focus(page), 'f:toutes'); // the open view's entry
  await page.keyboard.type('fr');
  assert.equal(await focus(page), 'g:France');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focus(page), 'g:France');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#titre-vue').textContent(), 'France');
  assert.equal(await focus(page), 'chaines');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const premiere = await page.evaluate(() => window.kova.courant.nom);
  assert.equal(await page.evaluate(() => window.kova.courant.groupe), 'France');
  // The active row is named while it exists, with its place in the list.
  const liste = page.locator('#chaines');
  const actif = await liste.getAttribute('aria-activedescendant');
  const ligne = page.locator(`#${actif}`);
  assert.equal(await ligne.getAttribute('aria-selected'), 'true');
  assert.equal(await ligne.getAttribute('aria-posinset'), '2');
  assert.equal(await ligne.getAttribute('aria-setsize'), await page.evaluate(() => String(window.kova.elements)));
  // The star of the chosen row is in the Tab order.
  await page.keyboard.press('Tab');
  assert.match(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), /favoris/);
  await page.keyboard.press('Shift+Tab');
  // Zap, then back to the previous channel.
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((n) => window.kova.courant.nom !== n, premiere);
  await page.keyboard.press('p');
  await page.waitForFunction((n) => window.kova.courant.nom === n, premiere);
  // Digits: channel 1 of the list.
  await page.keyboard.type('1');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.kova.courant.numero === 1);
  // Right goes to the chosen row's star, then to the player controls; left comes back.
  await page.keyboard.press('ArrowRight');
  assert.equal(await focus(page), 'icone-seule etoile');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focus(page), 'b-lecture');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focus(page), 'b-muet');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focus(page), 'chaines');
  // The sidebar keeps its focus across a redraw (a favourite added).
  await page.keyboard.press('ArrowLeft');
  const avant = await focus(page);
  await page.evaluate(() => window.kova.magasin.basculer_favori(window.kova.courant));
  assert.equal(await focus(page), avant);
  // Every key in use is in the help.
  await page.keyboard.press('?');
  await page.locator('#aide').waitFor({ state: 'visible' });
  const aide = await page.locator('#aide').textContent();
  for (const touche of ['↑', '←', 'Page↑', 'Début', 'Entrée', '0', 'P', '*', 'F', 'M', 'Espace', '/', '?', 'Échap']) {
    assert.ok(aide.includes(touche), touche);
  }
  await capturer(page, 'aide-clavier');
  await page.keyboard.press('Escape');
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('en plein écran : bandeau à chaque changement de chaîne, liste par-dessus l’image sur OK', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur, { viewport: { width: 1920, height: 1080 } });
  await page.goto(programme.url);
  // What a guide would say is on now.
  await page.evaluate(() => (window.kova.panneau.programme_maintenant = (c) => `Journal de ${c.nom}`));
  await page.locator('.ligne', { hasText: 'Kanali 7' }).click();
  await page.keyboard.press('f');
  await page.waitForFunction(() => !!document.fullscreenElement);
  await page.keyboard.press('ArrowDown');
  await page.locator('#bandeau', { hasText: 'A2 CNN Albania' }).waitFor();
  assert.match(await page.locator('#bandeau .num').textContent(), /^\d+$/);
  assert.equal(await page.locator('#bandeau .maintenant').textContent(), 'Journal de A2 CNN Albania');
  await capturer(page, 'plein-ecran-bandeau');
  await page.keyboard.press('Enter');
  await page.locator('#colonne').waitFor({ state: 'visible' });
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await capturer(page, 'plein-ecran-liste');
  await page.keyboard.press('Enter');
  await page.locator('#colonne').waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => !!document.fullscreenElement), true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.fullscreenElement);
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('la recherche parcourt toute la source, une puce la limite au groupe ouvert', async () => {
  const { page, erreurs, contexte } = await nouvelle_page(navigateur);
  await page.goto(programme.url);
  await page.locator('#groupes .entree', { hasText: 'Albanie' }).click();
  await page.locator('#recherche').fill('arte');
  await page.locator('.ligne', { hasText: 'Arte' }).first().waitFor();
  const puce = page.locator('#portee');
  assert.equal(await puce.textContent(), 'Chercher dans « Albanie » seulement');
  assert.equal(await page.locator('#titre-vue').textContent(), 'Liste publique');
  await capturer(page, 'recherche-partout');
  await puce.click();
  assert.equal(await puce.getAttribute('aria-pressed'), 'true');
  await page.getByText('Aucune chaîne ne correspond à « arte ».').waitFor();
  // Country names in French and accents ignored: « allemagne » finds German channels.
  await puce.click();
  await page.locator('#recherche').fill('ALLEMAGNE');
  assert.ok((await page.evaluate(() => window.kova.elements)) >= 30);
  assert.deepEqual(erreurs, []);
  await contexte.close();
});

test('les logos ne sont demandés qu’une fois par visite, même cassés', async () => {
  const dossier = mkdtempSync(join(tmpdir(), 'kova-logos-'));
  // A 1×1 PNG, and a list of 400 channels whose logos are all different;
  // one in four is missing on the server.
  writeFileSync(join(dossier, 'logo.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
  const origine = await demarrer_origine(dossier);
  try {
    const lignes = ['#EXTM3U'];
    for (let i = 0; i < 400; i++) {
      const logo = i % 4 === 3 ? `${origine.url}absent-${i}.png` : `${origine.url}logo.png?n=${i}`;
      lignes.push(`#EXTINF:-1 tvg-logo="${logo}" group-title="Logos",Chaîne ${i}`, `${origine.url}c${i}.m3u8`);
    }
    writeFileSync(join(dossier, 'logos.m3u'), lignes.join('\n'));
    const { page, erreurs, contexte } = await page_avec({
      listes: JSON.stringify([{ id: 'llogos', nom: 'Logos', url: origine.url + 'logos.m3u' }]),
      vue: JSON.stringify({ source: 'llogos', filtre: 'toutes' }),
    });
    const demandes = new Map();
    page.on('request', (r) => {
      const u = new URL(r.url()).searchParams.get('u');
      if (u && /logo|absent/.test(u)) demandes.set(u, (demandes.get(u) || 0) + 1);
    });
    await page.goto(programme.url);
    await page.locator('.ligne', { hasText: 'Chaîne 0' }).waitFor();
    await page.locator('.ligne .logo.charge').first().waitFor();
    // The public list, not shown, still has its count once it is read.
    await page.locator('#sources .entree', { hasText: 'Liste publique' }).filter({ hasText: /2\s059/ }).waitFor();
    for (let tour = 0; tour < 3; tour++) {
      for (const haut of [4000, 12000, 24000, 0]) {
        const avant = demandes.size;
        await page.locator('#chaines').evaluate((e, h) => (e.scrollTop = h), haut);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
        // The first time at a new place, its logos are asked for once the
        // scrolling pauses: wait for them, however slow the machine.
        if (tour === 0 && haut) {
          const fin = Date.now() + 15000;
          while (demandes.size === avant && Date.now() < fin) await new Promise((r) => setTimeout(r, 20));
        }
      }
    }
    await page.waitForFunction(() => document.querySelectorAll('.ligne .logo.charge').length > 5);
    assert.ok(demandes.size > 40, `${demandes.size} logos demandés`);
    const repetes = [...demandes].filter(([, n]) => n > 1);
    assert.deepEqual(repetes, []);
    // A missing logo leaves the initials.
    const casse = page.locator('.ligne', { has: page.locator('.nom', { hasText: /^Chaîne 3$/ }) });
    assert.equal(await casse.locator('.logo').evaluate((l) => l.classList.contains('charge')), false);
    assert.equal(await casse.locator('.initiales').textContent(), 'C3');
    await capturer(page, 'logos');
    assert.deepEqual(erreurs, []);
    await contexte.close();
  } finally {
    origine.arreter();
    rmSync(dossier, { recursive: true, force: true });
  }
});
