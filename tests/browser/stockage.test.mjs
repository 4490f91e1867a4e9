// The player's memory read back under node: every stored value is checked
// against its shape, and a failing write is reported once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lire, ecrire, quand_ecriture_impossible } from '../../www/js/stockage.js';

const memoire = new Map();
let pleine = false;
globalThis.localStorage = {
  getItem: (k) => (memoire.has(k) ? memoire.get(k) : null),
  setItem: (k, v) => {
    if (pleine) throw new DOMException('quota', 'QuotaExceededError');
    memoire.set(k, String(v));
  },
  removeItem: (k) => memoire.delete(k),
};
const avertissements = [];
console.warn = (t) => avertissements.push(t);

test('une valeur de mauvaise forme donne la valeur par défaut, une seule remarque par clé', () => {
  const defauts = { listes: [], favoris: [], recents: [], vue: {}, recherche: '', dernier: null, volume: 1, muet: false };
  const poisons = ['null', '5', '{}', '[]', '"texte"', 'pas du json {'];
  for (const [cle, defaut] of Object.entries(defauts)) {
    for (const p of poisons) {
      memoire.set('kova.' + cle, p);
      const v = lire(cle, defaut);
      const attendu = Array.isArray(defaut) && p === '[]' ? [] : typeof defaut === 'string' && p === '"texte"' ? 'texte' : defaut;
      assert.deepEqual(v, attendu, `${cle} = ${p}`);
    }
    assert.equal(avertissements.filter((a) => a.includes(`« ${cle} »`)).length, 1, cle);
  }
});

test('une liste garde ses bonnes entrées et complète les champs manquants', () => {
  memoire.set('kova.favoris', JSON.stringify([null, 3, { nom: 'A' }, { nom: 'B', url: 'http://b', marques: 'x', numero: -2 }]));
  assert.deepEqual(lire('favoris', []), [{
    nom: 'B', url: 'http://b', logo: '', groupe: '', pays: '', genre: 'hls', raison: '', etiquette: '', marques: [], numero: 0,
    agent: '', referent: '',
  }]);
  memoire.set('kova.vue', JSON.stringify({ source: 'publique', filtre: 7, portee: 'groupe' }));
  assert.deepEqual(lire('vue', {}), { source: 'publique', portee: 'groupe' });
  memoire.set('kova.volume', '7');
  assert.equal(lire('volume', 1), 1);
});

test('une écriture refusée ne lève rien et n’est signalée qu’une fois', () => {
  let signalee = 0;
  quand_ecriture_impossible(() => signalee++);
  pleine = true;
  assert.equal(ecrire('recherche', 'a'), false);
  assert.equal(ecrire('recherche', 'b'), false);
  pleine = false;
  assert.equal(ecrire('recherche', 'c'), true);
  assert.equal(signalee, 1);
});
