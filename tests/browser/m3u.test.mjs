// The player's list reader and relay paths, run by node on the player's own modules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { lire_m3u, lire_m3u_par_morceaux, classer, ressemble_a_m3u } from '../../www/js/m3u.js';
import { via_relais } from '../../www/js/relais.js';
import { plier } from '../../www/js/texte.js';

test('lecture tolérante : en-tête, attributs, nom après la virgule, CR LF, lignes inconnues', () => {
  const texte = [
    '\uFEFF#EXTM3U x-tvg-url="https://epg/a.xml, https://epg/b.xml"',
    '#EXTINF:-1 tvg-name="Nom Tvg" tvg-logo="https://l/1.png" tvg-id="Un.fr" tvg-country="FR" tvg-chno="5" group-title="Infos, France",Télé Un, la première Ⓖ Ⓢ',
    '#EXTVLCOPT:http-user-agent=X',
    '  https://a/un.m3u8  ',
    '',
    '#EXTINF:-1 tvg-name=Deux group-title="Sport",',
    'https://a/deux.mpd',
    '#EXTGRP:Cinéma',
    '#EXTINF:-1 tvg-country="UK",Trois',
    'rtmp://a/trois',
    'https://a/quatre.mp4',
  ].join('\r\n');
  const { entete, chaines } = lire_m3u(texte);
  assert.equal(entete['x-tvg-url'], 'https://epg/a.xml, https://epg/b.xml');
  assert.deepEqual(
    chaines.map((c) => [c.nom, c.groupe, c.pays, c.url, c.genre, c.marques.join('')]),
    [
      ['Télé Un, la première', 'Infos, France', 'FR', 'https://a/un.m3u8', 'hls', 'ⒼⓈ'],
      ['Deux', 'Sport', '', 'https://a/deux.mpd', 'dash', ''],
      ['Trois', 'Cinéma', 'GB', 'rtmp://a/trois', 'aucun', ''],
      ['a/quatre.mp4', '', '', 'https://a/quatre.mp4', 'natif', ''],
    ],
  );
  assert.equal(chaines[0].logo, 'https://l/1.png');
  assert.equal(chaines[0].id, 'Un.fr');
});

test('numéros comme chez soi : tvg-chno gardé dans son groupe, les autres après le plus haut du groupe', () => {
  const liste = (entrees) => entrees.map(([nom, attributs]) => `#EXTINF:-1 ${attributs},${nom}\nhttp://h/${encodeURIComponent(nom)}`).join('\n');
  for (const [cas, entrees, attendus] of [
    ['un groupe par pays, chacun à partir de 1', [['A', 'group-title="France"'], ['B', 'group-title="Italie"'], ['C', 'group-title="France"']], [1, 1, 2]],
    ['sans groupe ni numéro : l’ordre de la liste', [['A', ''], ['B', ''], ['C', '']], [1, 2, 3]],
    ['sans numéro : après le plus haut du groupe', [['A', 'tvg-chno="10"'], ['B', 'tvg-chno="20"'], ['C', '']], [10, 20, 21]],
    // LCP and Public Sénat share 13 in France: both keep it, in list order.
    ['deux chaînes au même numéro le gardent', [['LCP', 'tvg-chno="13"'], ['Public Sénat', 'tvg-chno="13"'], ['C', 'tvg-chno="14"'], ['D', '']], [13, 13, 14, 15]],
    ['un numéro donné plus loin dans la liste compte aussi', [['A', ''], ['B', 'tvg-chno="5"'], ['C', '']], [6, 5, 7]],
    ['un numéro qui n’en est pas un est ignoré', [['A', 'tvg-chno="-"'], ['B', 'tvg-chno="0"'], ['C', 'tvg-chno="3"']], [4, 5, 3]],
  ]) {
    const texte = liste(entrees);
    assert.deepEqual(lire_m3u(texte).chaines.map((c) => c.numero), attendus, cas);
    // Read a piece at a time (as the page does), the numbers end the same.
    const lecture = lire_m3u_par_morceaux(texte, 1);
    let r;
    while (!(r = lecture.next()).done);
    assert.deepEqual(r.value.chaines.map((c) => c.numero), attendus, `${cas} (par morceaux)`);
  }
  // The shipped public list: the numbers of French TV in « France ».
  const publique = lire_m3u(readFileSync(new URL('../../www/playlist.m3u8', import.meta.url), 'utf8')).chaines;
  const france = (n) => publique.filter((c) => c.groupe === 'France' && c.numero === n).map((c) => c.nom);
  assert.deepEqual([france(1), france(7), france(13), france(27)], [['TF1'], ['Arte'], ['LCP', 'Public Sénat'], ['franceinfo:']]);
});

test('une lecture par morceaux donne les mêmes chaînes qu’une lecture d’un bloc', () => {
  const lignes = ['#EXTM3U'];
  for (let i = 0; i < 1000; i++) lignes.push(`#EXTINF:-1 tvg-chno="${i + 1}",C${i}`, `http://a/${i}.m3u8`);
  const texte = lignes.join('\n');
  const lecture = lire_m3u_par_morceaux(texte, 300);
  const tailles = [];
  let r;
  while (!(r = lecture.next()).done) tailles.push(r.value.chaines.length);
  assert.deepEqual(tailles, [300, 600, 900]);
  assert.deepEqual(r.value.chaines.map((c) => c.numero), lire_m3u(texte).chaines.map((c) => c.numero));
  assert.equal(r.value.chaines.at(-1).numero, 1000);
});

test('les entrées illisibles dans un navigateur sont reconnues', () => {
  for (const [url, genre, mot] of [
    ['[NO PUBLIC STREAM]', 'aucun', 'pas de flux public'],
    ['rtsp://h:554/x', 'aucun', 'RTSP'],
    ['https://www.youtube.com/@chaine/live', 'page', 'YouTube'],
    ['https://youtu.be/abc', 'page', 'YouTube'],
    ['https://www.twitch.tv/chaine', 'page', 'Twitch'],
    ['https://site.example/direct.html', 'page', 'page web'],
    ['https://user@h:8080/live/manifest.MPD?t=1', 'dash', ''],
    ['http://h/live/index', 'hls', ''],
    ['http://h:8080/compte/motdepasse/1234.ts', 'ts', ''],
  ]) {
    const c = classer(url);
    assert.equal(c.genre, genre, url);
    if (mot) assert.match(c.raison, new RegExp(mot), url);
  }
  assert.ok(ressemble_a_m3u('\uFEFF  #EXTM3U\n'));
  assert.ok(ressemble_a_m3u('#EXTINF:-1,A\nhttp://a'));
  assert.ok(!ressemble_a_m3u('<!doctype html><p>#EXTM3U</p>'));
});

test('chemins du relais : seuls lettres, chiffres et - . _ ~ restent tels quels', () => {
  assert.equal(via_relais('https://a/live/ch/seg1.ts'), '/p?u=https%3A%2F%2Fa%2Flive%2Fch%2Fseg1.ts');
  assert.equal(via_relais("http://h/é x?a=1&b=+%20!'()*~"), "/p?u=http%3A%2F%2Fh%2F%C3%A9%20x%3Fa%3D1%26b%3D%2B%2520%21%27%28%29%2A~");
  assert.equal(via_relais('http://h/l.m3u', true), '/p?u=http%3A%2F%2Fh%2Fl.m3u&brut=1');
  assert.equal(plier('ÉLYSÉE Télé'), 'elysee tele');
});

test('en-têtes d’une chaîne : #EXTVLCOPT avant l’adresse, sinon attributs de #EXTINF ; jusqu’au relais', () => {
  const texte = [
    '#EXTM3U',
    '#EXTINF:-1 http-user-agent="Attribut/1" http-referrer="https://attribut/",Une',
    '#EXTVLCOPT:http-user-agent=VLC/3.0.20 LibVLC/3.0.20',
    '#EXTVLCOPT:http-referrer=https://site.tv/direct?a=1&b=2',
    'https://a/une.m3u8',
    '#EXTINF:-1 user-agent="Court/2" referrer="https://court/",Deux',
    'https://a/deux.m3u8',
    '#EXTINF:-1 http-user-agent="Seul/1",Trois',
    'https://a/trois.ts',
    '#EXTINF:-1,Quatre',
    'https://a/quatre.m3u8',
  ].join('\n');
  const { chaines } = lire_m3u(texte);
  assert.deepEqual(
    chaines.map((c) => [c.nom, c.agent, c.referent]),
    [
      ['Une', 'VLC/3.0.20 LibVLC/3.0.20', 'https://site.tv/direct?a=1&b=2'],
      ['Deux', 'Court/2', 'https://court/'],
      ['Trois', 'Seul/1', ''],
      ['Quatre', '', ''],
    ],
  );
  const [une, , trois] = chaines;
  assert.equal(
    via_relais(une.url, false, une),
    '/p?u=https%3A%2F%2Fa%2Fune.m3u8&agent=VLC%2F3.0.20%20LibVLC%2F3.0.20' +
      '&referent=https%3A%2F%2Fsite.tv%2Fdirect%3Fa%3D1%26b%3D2',
  );
  assert.equal(via_relais(trois.url, false, trois), '/p?u=https%3A%2F%2Fa%2Ftrois.ts&agent=Seul%2F1');
});

test('un groupe de pays prend son nom français, un groupe à thème garde le sien', async () => {
  const { grouper } = await import('../../www/js/chargement.js');
  const chaines = [];
  for (const [groupe, pays, n] of [['Germany', 'DE', 3], ['UK', 'GB', 2], ['Korea', 'KR', 1], ['Hong Kong', 'HK', 1],
    ['Sport', 'FR', 2], ['News', '', 1], ['Mixte', 'IT', 1], ['Mixte', 'ES', 1],
    ['España', 'ES', 1], ['Schweiz', 'CH', 1], ['Россия', 'RU', 1]]) {
    for (let i = 0; i < n; i++) chaines.push({ groupe, pays });
  }
  assert.deepEqual(
    grouper(chaines).map((g) => [g.nom, g.titre, g.n]),
    [['Germany', 'Allemagne', 3], ['Korea', 'Corée du Sud', 1], ['España', 'Espagne', 1], ['Hong Kong', 'Hong Kong', 1],
      ['Mixte', 'Mixte', 2], ['News', 'News', 1], ['UK', 'Royaume-Uni', 2], ['Россия', 'Russie', 1], ['Sport', 'Sport', 2],
      ['Schweiz', 'Suisse', 1]],
  );
});
