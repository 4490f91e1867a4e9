// The page's store under node: favourites and recents belong to a channel
// (not to its stream), what older versions stored still counts, and typed
// numbers find their channel as on the viewer's TV.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { lire_m3u } from '../../www/js/m3u.js';
import { grouper } from '../../www/js/chargement.js';

const memoire = new Map();
globalThis.localStorage = {
  getItem: (k) => (memoire.has(k) ? memoire.get(k) : null),
  setItem: (k, v) => memoire.set(k, String(v)),
  removeItem: (k) => memoire.delete(k),
};
const { Magasin, PUBLIQUE } = await import('../../www/js/etat.js');

beforeEach(() => memoire.clear());

// A store whose public list is `texte`, read and ready.
function magasin_avec(texte) {
  const m = new Magasin();
  const s = m.source(PUBLIQUE);
  s.chaines = lire_m3u(texte).chaines;
  for (const c of s.chaines) c.source = PUBLIQUE;
  s.groupes = grouper(s.chaines);
  s.etat = 'pret';
  m.source_prete(s);
  return { m, s, chaine: (nom) => s.chaines.find((c) => c.nom === nom) };
}

// Four entries on one stream address: two channels with their own tvg-id,
// one without, and the first channel again on another stream.
const MEME_FLUX = [
  '#EXTM3U',
  '#EXTINF:-1 tvg-id="A.fr",A', 'http://h/commun.m3u8',
  '#EXTINF:-1 tvg-id="B.fr",B', 'http://h/commun.m3u8',
  '#EXTINF:-1,C', 'http://h/commun.m3u8',
  '#EXTINF:-1 tvg-id="A.fr",A (secours)', 'http://h/secours.m3u8',
].join('\n');

test('un favori et une chaîne récente appartiennent à la chaîne, pas à son adresse', () => {
  const { m, chaine } = magasin_avec(MEME_FLUX);
  m.basculer_favori(chaine('A'));
  assert.deepEqual(['A', 'B', 'C', 'A (secours)'].map((n) => m.est_favori(chaine(n))), [true, false, false, true]);
  m.basculer_favori(chaine('C'));
  assert.deepEqual(['A', 'B', 'C'].map((n) => m.est_favori(chaine(n))), [true, false, true]);
  // The same channel on its other stream is one recent entry, the last one watched.
  for (const n of ['A', 'B', 'A (secours)']) m.jouer(chaine(n));
  assert.deepEqual(m.recents.map((r) => r.nom), ['A (secours)', 'B']);
  // Back from storage, the same.
  const autre = magasin_avec(MEME_FLUX);
  assert.deepEqual(['A', 'B', 'C'].map((n) => autre.m.est_favori(autre.chaine(n))), [true, false, true]);
  assert.equal(autre.m.vivante(autre.m.recents[0]), autre.chaine('A (secours)'));
});

test('favoris, récentes et dernière chaîne gardés par adresse seule retrouvent leur chaîne', () => {
  const ancien = (nom, source) => ({ nom, url: 'http://h/commun.m3u8', ...(source ? { source } : {}) });
  memoire.set('kova.favoris', JSON.stringify([ancien('B'), ancien('Autre', 'l1')]));
  memoire.set('kova.recents', JSON.stringify([ancien('C'), ancien('A'), ancien('B', PUBLIQUE)]));
  memoire.set('kova.dernier', JSON.stringify(ancien('A')));
  const { m, chaine } = magasin_avec(MEME_FLUX);
  assert.deepEqual(['A', 'B', 'C'].map((n) => m.est_favori(chaine(n))), [false, true, false]);
  assert.deepEqual(m.recents.map((r) => m.vivante(r)), [chaine('C'), chaine('A'), chaine('B')]);
  // Written back with their channel's key; a list not read yet keeps its own.
  const favoris = JSON.parse(memoire.get('kova.favoris'));
  assert.deepEqual(favoris.map((f) => [f.nom, f.id]), [['B', 'B.fr'], ['Autre', undefined]]);
  assert.equal(JSON.parse(memoire.get('kova.dernier')).id, 'A.fr');
  m.reprendre_dernier(m.source(PUBLIQUE));
  assert.equal(m.courant, chaine('A'));
});

test('un numéro tapé joue la chaîne de ce numéro dans le groupe à l’écran, sinon celui de la chaîne en cours', () => {
  const { m, s, chaine } = magasin_avec(readFileSync(new URL('../../www/playlist.m3u8', import.meta.url), 'utf8'));
  const noms = (n) => m.au_numero(n).map((c) => `${c.groupe} ${c.nom}`);
  m.vue.filtre = 'g:France';
  assert.deepEqual([noms(7), noms(13), noms(27), noms(999)], [['France Arte'], ['France LCP', 'France Public Sénat'], ['France franceinfo:'], []]);
  // In « Toutes les chaînes »: the playing channel's group…
  m.vue.filtre = 'toutes';
  m.jouer(chaine('TF1'));
  assert.deepEqual(noms(27), ['France franceinfo:']);
  // …else the first group, as the sidebar lists them, that has the number.
  m.courant = null;
  const premier = s.groupes.find((g) => s.chaines.some((c) => c.groupe === g.nom && c.numero === 27));
  assert.deepEqual(m.au_numero(27).map((c) => c.groupe), [premier.nom]);
});
