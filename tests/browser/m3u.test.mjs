// The player's list reader and relay paths, run by node on the player's own modules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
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
  // One tvg-chno out of four: the list's order numbers the channels.
  assert.deepEqual(chaines.map((c) => c.numero), [1, 2, 3, 4]);
  // Without header, LF only, numbers from tvg-chno when most entries have one.
  const sans = lire_m3u('#EXTINF:-1 tvg-chno="10",A\nhttp://a\n#EXTINF:-1 tvg-chno="20",B\nhttp://b\n#EXTINF:-1,C\nhttp://c');
  assert.deepEqual(sans.chaines.map((c) => c.numero), [10, 20, 3]);
  // Numbers stay unique: a number already taken moves to the next free one.
  const doubles = lire_m3u(['#EXTINF:-1 tvg-chno="13",LCP', 'http://a', '#EXTINF:-1 tvg-chno="13",Public Sénat', 'http://b',
    '#EXTINF:-1 tvg-chno="14",C', 'http://c', '#EXTINF:-1,D', 'http://d'].join('\n'));
  assert.deepEqual(doubles.chaines.map((c) => c.numero), [13, 14, 15, 4]);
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

test('un groupe de pays prend son nom français, un groupe à thème garde le sien', async () => {
  const { grouper } = await import('../../www/js/chargement.js');
  const chaines = [];
  for (const [groupe, pays, n] of [['Germany', 'DE', 3], ['UK', 'GB', 2], ['Korea', 'KR', 1], ['Hong Kong', 'HK', 1],
    ['Sport', 'FR', 2], ['News', '', 1], ['Mixte', 'IT', 1], ['Mixte', 'ES', 1]]) {
    for (let i = 0; i < n; i++) chaines.push({ groupe, pays });
  }
  assert.deepEqual(
    grouper(chaines).map((g) => [g.nom, g.titre, g.n]),
    [['Germany', 'Allemagne', 3], ['Korea', 'Corée du Sud', 1], ['Hong Kong', 'Hong Kong', 1], ['Mixte', 'Mixte', 2],
      ['News', 'News', 1], ['UK', 'Royaume-Uni', 2], ['Sport', 'Sport', 2]],
  );
});
