// Player benchmark with a 50,000-channel list, in Debian's chromium:
//  - time to the painted first screen, from the navigation and from the
//    list's arrival (its answer's head; the program serves the list from its
//    cache, as after a first visit);
//  - search keystroke latency (input event to the painted result);
//  - zapping: from the click (or key) to the first frame shown, on a
//    loopback live HLS stream and a raw MPEG-TS one (tests/peers/direct.py).
// The peers, measured in the same run and the same browser: the naive way,
// one DOM row per channel, filtered by hiding rows; for zapping, hls.js and
// mpegts.js alone on a bare page, through the same relay.
// Usage: node bench/lecteur.mjs [zapping]   (after a build; uses build/kova-iptv;
// "zapping" measures only the zapping)
import { service, ouvrir_navigateur } from '../tests/browser/support/programme.mjs';
import { demarrer_direct } from '../tests/browser/support/flux.mjs';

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

// The list comes from the program itself, which has it in its cache.
async function lecteur(navigateur, url) {
  const page = await navigateur.newPage({ viewport: { width: 1366, height: 800 } });
  await page.route('**/p?u=*', (r) => r.fulfill({ status: 404, body: '' }));
  // Freezes while the list loads show up as long tasks.
  await page.addInitScript(() => {
    window.__longues = [];
    new PerformanceObserver((l) => l.getEntries().forEach((e) => window.__longues.push(e))).observe({ type: 'longtask', buffered: true });
  });
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName('kova-premier-ecran').length > 0, null, { timeout: 60000 });
  // Marks count from the navigation's start (the page's time origin).
  const { premier, navigation } = await page.evaluate(() => {
    const ecran = performance.getEntriesByName('kova-premier-ecran')[0].startTime;
    return { navigation: ecran, premier: ecran - performance.getEntriesByName('kova-liste-recue')[0].startTime };
  });
  const lignes = await page.locator('.ligne').count();
  await page.waitForTimeout(1500); // the search index is built in idle time
  const frappes = await mesurer_frappes(page, '#recherche');
  // Only those from the list's arrival to the end of the first load.
  const longues = await page.evaluate(() => {
    const t0 = performance.getEntriesByName('kova-liste-recue')[0].startTime;
    return window.__longues.filter((e) => e.startTime + e.duration >= t0).map((e) => e.duration);
  });
  await page.close();
  return { premier, navigation, frappes, lignes, longues };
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

const ZAPS = 5;

// Click on the HLS channel, key down to the raw TS one, and so on: each time
// from the input event to the first frame of the new channel.
async function zapping(navigateur, url, origine) {
  const page = await navigateur.newPage({ viewport: { width: 1366, height: 800 } });
  const texte = `#EXTM3U\n#EXTINF:-1,Zap HLS\n${origine.url}direct/liste.m3u8\n#EXTINF:-1,Zap TS\n${origine.url}brut/direct.ts\n`;
  await page.route('**/api/playlist', (r) =>
    r.fulfill({ status: 200, body: texte, headers: { 'Content-Type': 'application/vnd.apple.mpegurl', 'X-Provenance': 'cache' } }));
  await page.goto(url);
  await page.locator('.ligne', { hasText: 'Zap TS' }).waitFor();
  await page.evaluate(() => {
    const v = document.querySelector('video');
    window.__zaps = [];
    // The first frame shown from a new source (each engine attaches its own).
    const noter = (e) => {
      if (e.type === 'keydown' && !e.key.startsWith('Arrow')) return;
      const ancienne = v.currentSrc;
      const image = (maintenant) => {
        if (v.currentSrc && v.currentSrc !== ancienne) window.__zaps.push(maintenant - e.timeStamp);
        else v.requestVideoFrameCallback(image);
      };
      v.requestVideoFrameCallback(image);
    };
    addEventListener('click', noter, true);
    addEventListener('keydown', noter, true);
  });
  const r = { hls: [], ts: [], hls_touche: [], ts_touche: [] };
  const suivant = async (action, t) => {
    const n = await page.evaluate(() => window.__zaps.length);
    await action();
    await page.waitForFunction((k) => window.__zaps.length > k, n, { timeout: 20000 });
    t.push(await page.evaluate(() => window.__zaps.at(-1)));
    await page.waitForTimeout(1500);
  };
  const cliquer = (nom) => () => page.locator('.ligne', { hasText: nom }).click();
  for (let i = 0; i < ZAPS; i++) {
    await suivant(cliquer('Zap HLS'), r.hls);
    await suivant(cliquer('Zap TS'), r.ts);
    await suivant(() => page.keyboard.press('ArrowUp'), r.hls_touche);
    await suivant(() => page.keyboard.press('ArrowDown'), r.ts_touche);
  }
  await page.close();
  return r;
}

// The peer: each library alone on a bare page, with the engine's settings,
// playing the same streams through the same relay.
async function zapping_nu(navigateur, url, origine) {
  const page = await navigateur.newPage({ viewport: { width: 1366, height: 800 } });
  await page.goto(url + 'version.js');
  const mesurer = (genre, adresse) => page.evaluate(async ([genre, adresse]) => {
    const { via_relais } = await import('/js/relais.js');
    const { reglages_hls } = await import('/js/moteur_hls.js');
    const { REGLAGES_MPEGTS } = await import('/js/moteur_mpegts.js');
    for (const lib of ['lib/hls.min.js', 'lib/mpegts.js']) {
      if (document.querySelector(`script[src="${lib}"]`)) continue;
      await new Promise((r) => document.head.append(Object.assign(document.createElement('script'), { src: lib, onload: r })));
    }
    const v = document.createElement('video');
    v.muted = true;
    document.body.append(v);
    const t0 = performance.now();
    let moteur;
    if (genre === 'hls') {
      moteur = new window.Hls(reglages_hls());
      moteur.loadSource(via_relais(adresse));
      moteur.attachMedia(v);
    } else {
      moteur = window.mpegts.createPlayer({ type: 'mpegts', isLive: true, url: location.origin + via_relais(adresse) }, REGLAGES_MPEGTS);
      moteur.attachMediaElement(v);
      moteur.load();
    }
    v.play().catch(() => {});
    const ms = await new Promise((r) => v.requestVideoFrameCallback((image) => r(image - t0)));
    moteur.destroy();
    v.remove();
    return ms;
  }, [genre, adresse]);
  const hls = [];
  const ts = [];
  for (let i = 0; i < ZAPS; i++) {
    hls.push(await mesurer('hls', origine.url + 'direct/liste.m3u8'));
    ts.push(await mesurer('ts', origine.url + 'brut/direct.ts'));
  }
  await page.close();
  return { hls, ts };
}

const texte = liste(N);
const programme = await service({ liste: texte });
const navigateur = await ouvrir_navigateur();
const origine = await demarrer_direct();
try {
  if (process.argv[2] !== 'zapping') {
    const tours = [];
    for (let i = 0; i < 3; i++) tours.push(await lecteur(navigateur, programme.url));
    const peer = await naif(navigateur, programme.url, texte);
    const meilleur = tours.reduce((a, b) => (a.premier < b.premier ? a : b));
    const f = stats(tours.flatMap((t) => t.frappes));
    const fp = stats(peer.frappes);
    const longue = Math.max(0, ...tours.flatMap((t) => t.longues));
    console.log(`Lecteur, liste de ${N.toLocaleString('fr-FR')} chaînes (${(texte.length / 1e6).toFixed(1)} Mo), chromium sans tête`);
    const nav = tours.map((t) => t.navigation);
    console.log(`  premier écran après la navigation : ${nav.map(ms).join(', ')} (meilleur ${ms(Math.min(...nav))} ; objectif 1 s)`);
    console.log(`  premier écran après l'arrivée de la liste : ${tours.map((t) => ms(t.premier)).join(', ')} (meilleur ${ms(meilleur.premier)} ; objectif 300 ms) ; ${meilleur.lignes} lignes dans la page`);
    console.log(`  frappe dans la recherche : médiane ${ms(f.mediane)}, p95 ${ms(f.p95)}, max ${ms(f.max)} sur ${tours.flatMap((t) => t.frappes).length} frappes (objectif 50 ms)`);
    console.log(`  plus longue tâche du fil principal après l'arrivée de la liste (recherche comprise) : ${ms(longue)}`);
    console.log(`Pair naïf (une ligne du DOM par chaîne, même lecteur M3U) :`);
    console.log(`  premier écran : ${ms(peer.premier)} ; frappe : médiane ${ms(fp.mediane)}, p95 ${ms(fp.p95)}, max ${ms(fp.max)}`);
    console.log(`Rapports (pair / lecteur) : premier écran ×${(peer.premier / meilleur.premier).toFixed(1)}, frappe médiane ×${(fp.mediane / f.mediane).toFixed(1)}`);
  }
  const z = await zapping(navigateur, programme.url, origine);
  const zn = await zapping_nu(navigateur, programme.url, origine);
  const ligne = (nom, a, touche, b) => {
    const sa = stats(a);
    const st = stats(touche);
    const sb = stats(b);
    console.log(`  ${nom} : clic médiane ${ms(sa.mediane)}, max ${ms(sa.max)} ; touche médiane ${ms(st.mediane)} (objectif 1 s) ; bibliothèque seule ${ms(sb.mediane)} ; rapport clic ×${(sa.mediane / sb.mediane).toFixed(2)}`);
  };
  console.log(`Zapping, du clic ou de la touche (↑/↓, dont 350 ms d'attente d'une autre touche) à la première image (${ZAPS} fois chacun, origine locale, par le relais) :`);
  ligne('HLS en direct (hls.js)', z.hls, z.hls_touche, zn.hls);
  ligne('MPEG-TS brut (mpegts.js)', z.ts, z.ts_touche, zn.ts);
} finally {
  origine.arreter();
  await navigateur.close();
  await programme.arreter();
}
