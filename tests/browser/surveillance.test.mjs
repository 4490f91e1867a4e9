// The player's stall watchdog, run by node on a clock that the test moves
// and on a plain object standing for the video element.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Surveillance, REGARD, apres_le_trou } from '../../www/js/surveillance.js';
import { fausse_horloge } from './support/horloge.mjs';

const DELAIS = { gel: 1000, blocage: 4000, demarrage: 8000 };

function nouvelle() {
  const horloge = fausse_horloge();
  const video = { currentTime: 0, paused: false, ended: false, readyState: 4 };
  return { horloge, video, surveillance: new Surveillance(DELAIS, horloge) };
}

test('seules des images qui avancent, avec de quoi continuer, comptent comme un progrès', () => {
  const { horloge, video, surveillance: s } = nouvelle();
  const regard = (temps, autre = {}) => {
    horloge.avancer(REGARD);
    Object.assign(video, { currentTime: temps }, autre);
    return s.avance(video);
  };
  // The first look only takes note of where the picture is.
  assert.equal(regard(5), false);
  assert.equal(regard(5.4), true);
  assert.equal(regard(5.4), false, 'même image');
  assert.equal(regard(5.8, { readyState: 2 }), false, 'plus rien devant');
  assert.equal(regard(5.9, { readyState: 4 }), true);
  assert.equal(regard(2), false, 'retour en arrière');
  assert.equal(regard(2.5), true);
  // Frozen picture: frozen after `gel`, not at it.
  horloge.avancer(DELAIS.gel - REGARD);
  assert.equal(regard(2.5), false);
  assert.equal(s.gelee(), false);
  horloge.avancer(1);
  assert.equal(s.gelee(), true);
  // A pause is not a freeze, however long.
  regard(2.5, { paused: true });
  horloge.avancer(60000);
  regard(2.5);
  assert.equal(s.gelee(), false);
  // Playing again counts from then.
  horloge.avancer(DELAIS.gel + 1);
  assert.equal(s.gelee(), true);
  s.en_lecture();
  assert.equal(s.gelee(), false);
});

test('bloqué : la limite du démarrage avant la première image, celle du blocage ensuite, recomptée à chaque relance', () => {
  const { horloge, surveillance: s } = nouvelle();
  horloge.avancer(DELAIS.blocage + 1);
  assert.equal(s.bloquee(false), true);
  assert.equal(s.bloquee(true), false);
  horloge.avancer(DELAIS.demarrage - DELAIS.blocage);
  assert.equal(s.bloquee(true), true);
  // Started again: however long it has been frozen, waiting counts anew.
  s.relancee();
  horloge.avancer(DELAIS.blocage);
  assert.equal(s.bloquee(false), false);
  horloge.avancer(1);
  assert.equal(s.bloquee(false), true);
  // A new viewing starts from zero.
  s.remettre();
  assert.equal(s.bloquee(false), false);
  assert.equal(s.gelee(), false);
});

test('figée devant un trou de la mémoire tampon, la lecture repart à l’image suivante', () => {
  const plages = (...p) => ({ length: p.length, start: (i) => p[i][0], end: (i) => p[i][1] });
  for (const [nom, tampon, t, attendu] of [
    ['devant un trou', plages([0, 4], [6, 10]), 4, 6.05],
    ['avant tout le tampon', plages([3, 10]), 1, 3.05],
    ['de quoi continuer', plages([0, 4], [6, 10]), 3, null],
    ['moins d’une demi-seconde devant soi', plages([0, 4], [4.05, 10]), 3.8, 4.1],
    ['rien après', plages([0, 4]), 4, null],
    ['rien du tout', plages(), 0, null],
  ]) {
    assert.equal(apres_le_trou(tampon, t), attendu, nom);
  }
});
