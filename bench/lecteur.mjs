// Player benchmark with a 50,000-channel list, in Debian's chromium:
//  - time from the list's arrival to the painted first screen;
//  - search keystroke latency (input event to the painted result).
// The peer, measured in the same run and the same browser: the naive way,
// one DOM row per channel, filtered by hiding rows.
// Usage: node bench/lecteur.mjs   (after a build; uses build/kova-iptv)
import { service, ouvrir_navigateur } from '../tests/browser/support/programme.mjs';

const N = 50000;
const PAYS = ['FR', 'DE', 'IT', 'ES', 'GB', 'US', 'CA', 'BR', 'JP', 'IN', 'MA', 'SN', 'BE', 'CH', 'PT', 'PL', 'GR', 'TR', 'AR', 'MX'];
const MOTS = ['Info', 'Sport', 'Cinéma', 'Musique', 'Jeunesse', 'Découverte', 'Télé', 'Régions', 'Monde', 'Culture'];

function liste(n) {
  const l = ['#EXTM3U x-tvg-url="https://epg.exemple/guide.xml"'];
  for (let i = 1; i <= n; i++) {
    const p = PAYS[i % PAYS.length];
    const m = MOTS[(i * 7) % MOTS.length];
    l.push(`#EXTINF:-1 tvg-id="c${i}.${p.toLowerCase()}" tvg-name="${m} ${i}" tvg-logo="https://logos.exemple/${i}.png" tvg-country="${p}" group-title="${m} ${p}",${m} ${i}${i % 13 ? '' : ' Ⓖ'}`);
    l.push(`https://flux${i % 97}.exemple/live/${i}/index.m3u8`);
  }
  return l.join('\n') + '\n';
}

const REQUETES = ['sport 12', 'régions fr', 'cinema 4999'];
const stats = (t) => {
  const s = [...t].sort((a, b) => a - b);
  return { mediane: s[Math.floor(s.length / 2)], p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))], max: s[s.length - 1] };
};
const ms = (x) => `${x.toFixed(1)} ms`;

async function mesurer_frappes(page, selecteur) {
  await page.evaluate((sel) => {
    window.__frappes = [];
    document.querySelector(sel).addEventListener('input', (e) => {
      const t0 = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.__frappes.push(performance.now() - t0), 0));
    });
  }, selecteur);
  for (const q of REQUETES) {
    await page.fill(selecteur, '');
    await page.waitForTimeout(300);
    await page.evaluate(() => (window.__frappes.length = 0));
    await page.focus(selecteur);
    await page.keyboard.type(q, { delay: 120 });
    await page.waitForTimeout(300);
  }
  return page.evaluate(() => window.__frappes);
}

async function lecteur(navigateur, url, texte) {
  const page = await navigateur.newPage({ viewport: { width: 1366, height: 800 } });
  await page.route('**/api/playlist', (r) =>
    r.fulfill({ status: 200, body: texte, headers: { 'Content-Type': 'application/vnd.apple.mpegurl', 'X-Provenance': 'cache' } }));
  await page.route('**/p?u=*', (r) => r.fulfill({ status: 404, body: '' }));
  // Freezes while the list loads show up as long tasks.
  await page.addInitScript(() => {
    window.__longues = [];
    new PerformanceObserver((l) => l.getEntries().forEach((e) => window.__longues.push(e))).observe({ type: 'longtask', buffered: true });
  });
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName('kova-premier-ecran').length > 0, null, { timeout: 60000 });
  const premier = await page.evaluate(() =>
    performance.getEntriesByName('kova-premier-ecran')[0].startTime - performance.getEntriesByName('kova-liste-recue')[0].startTime);
  const lignes = await page.locator('.ligne').count();
  await page.waitForTimeout(1500); // the search index is built in idle time
  const frappes = await mesurer_frappes(page, '#recherche');
  // Only those from the list's arrival to the end of the first load.
  const longues = await page.evaluate(() => {
    const t0 = performance.getEntriesByName('kova-liste-recue')[0].startTime;
    return window.__longues.filter((e) => e.startTime + e.duration >= t0).map((e) => e.duration);
  });
  await page.close();
  return { premier, frappes, lignes, longues };
}

// The naive peer: the same list parsed by the same reader, all rows in the DOM.
async function naif(navigateur, url, texte) {
  const page = await navigateur.newPage({ viewport: { width: 1366, height: 800 } });
  await page.goto(url + 'version.js');
  const premier = await page.evaluate(async (t) => {
    const { lire_m3u } = await import('/js/m3u.js');
    document.documentElement.innerHTML = '<body><input id="q"><ul id="l" style="height:700px;overflow:auto"></ul></body>';
    const t0 = performance.now();
    const { chaines } = lire_m3u(t);
    const ul = document.getElementById('l');
    for (const c of chaines) {
      const li = document.createElement('li');
      li.textContent = `${c.numero} ${c.nom} — ${c.groupe}`;
      li.dataset.cle = `${c.nom} ${c.groupe}`.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
      ul.append(li);
    }
    document.getElementById('q').addEventListener('input', (e) => {
      const mots = e.target.value.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().split(/\s+/).filter(Boolean);
      for (const li of ul.children) li.style.display = mots.every((m) => li.dataset.cle.includes(m)) ? '' : 'none';
    });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }, texte);
  const frappes = await mesurer_frappes(page, '#q');
  await page.close();
  return { premier, frappes };
}

const texte = liste(N);
const programme = await service();
const navigateur = await ouvrir_navigateur();
try {
  const tours = [];
  for (let i = 0; i < 3; i++) tours.push(await lecteur(navigateur, programme.url, texte));
  const peer = await naif(navigateur, programme.url, texte);
  const meilleur = tours.reduce((a, b) => (a.premier < b.premier ? a : b));
  const f = stats(tours.flatMap((t) => t.frappes));
  const fp = stats(peer.frappes);
  const longue = Math.max(0, ...tours.flatMap((t) => t.longues));
  console.log(`Lecteur, liste de ${N.toLocaleString('fr-FR')} chaînes (${(texte.length / 1e6).toFixed(1)} Mo), chromium sans tête`);
  console.log(`  premier écran après l'arrivée de la liste : ${tours.map((t) => ms(t.premier)).join(', ')} (meilleur ${ms(meilleur.premier)} ; objectif 300 ms) ; ${meilleur.lignes} lignes dans la page`);
  console.log(`  frappe dans la recherche : médiane ${ms(f.mediane)}, p95 ${ms(f.p95)}, max ${ms(f.max)} sur ${tours.flatMap((t) => t.frappes).length} frappes (objectif 50 ms)`);
  console.log(`  plus longue tâche du fil principal après l'arrivée de la liste (recherche comprise) : ${ms(longue)}`);
  console.log(`Pair naïf (une ligne du DOM par chaîne, même lecteur M3U) :`);
  console.log(`  premier écran : ${ms(peer.premier)} ; frappe : médiane ${ms(fp.mediane)}, p95 ${ms(fp.p95)}, max ${ms(fp.max)}`);
  console.log(`Rapports (pair / lecteur) : premier écran ×${(peer.premier / meilleur.premier).toFixed(1)}, frappe médiane ×${(fp.mediane / f.mediane).toFixed(1)}`);
} finally {
  await navigateur.close();
  await programme.arreter();
}
