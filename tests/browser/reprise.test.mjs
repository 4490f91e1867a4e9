// The player's reconnection policy, run by node on a clock that the test moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Reprise } from '../../www/js/reprise.js';
import { fausse_horloge } from './support/horloge.mjs';

// Short limits, as a test gives them: 100 ms doubled up to 1 s, 5 s of outage.
const DELAIS = { reprise: 100, reprise_max: 1000, panne: 5000 };
const COUPE = { titre: 'coupé' };
const LOIN = { titre: 'loin' };

function nouvelle() {
  const horloge = fausse_horloge();
  return { horloge, reprise: new Reprise(DELAIS, horloge) };
}

// A stream that fails again at once after each retry, as a server that is gone.
function toujours_en_panne(reprise, horloge, relances) {
  const relancer = () => {
    relances.push(horloge.maintenant());
    reprise.demander(COUPE, relancer);
  };
  return relancer;
}

test('chaque reprise attend deux fois plus, jusqu’au plafond, puis la panne trop longue abandonne', () => {
  const { horloge, reprise } = nouvelle();
  const relances = [];
  const relancer = toujours_en_panne(reprise, horloge, relances);
  assert.equal(reprise.cause(), '');
  assert.equal(reprise.demander(COUPE, relancer), true);
  assert.ok(reprise.prevue);
  assert.equal(reprise.cause(), 'reconnexion');
  // A second failure while a retry is on its way changes nothing.
  assert.equal(reprise.demander(LOIN, relancer), true);
  assert.equal(horloge.en_attente(), 1);
  horloge.avancer(4999);
  assert.deepEqual(relances, [100, 300, 700, 1500, 2500, 3500, 4500]);
  assert.equal(reprise.trop_longue(), false);
  // The retry due at 5.5 s finds the outage over its limit: it gives up,
  // with the last reason given, and nothing more is scheduled.
  horloge.avancer(1000);
  assert.equal(relances.at(-1), 5500);
  assert.equal(reprise.prevue, false);
  assert.equal(reprise.demander(COUPE, relancer), false);
  assert.equal(reprise.raison, COUPE);
  assert.equal(reprise.trop_longue(), true);
});

test('des images qui repartent finissent la panne : délai et durée recomptés de zéro', () => {
  const { horloge, reprise } = nouvelle();
  const relances = [];
  const relancer = toujours_en_panne(reprise, horloge, relances);
  reprise.demander(COUPE, relancer);
  horloge.avancer(4000);
  reprise.annuler();
  reprise.retablie();
  assert.equal(reprise.cause(), '');
  assert.equal(reprise.trop_longue(), false);
  // Another outage, long after the first one began: 100 ms again, and 5 s
  // more before giving up.
  relances.length = 0;
  horloge.avancer(3000);
  assert.equal(reprise.demander(LOIN, relancer), true);
  horloge.avancer(4900);
  assert.equal(relances[0], 7100);
  assert.equal(reprise.trop_longue(), false);
});

test('une nouvelle chaîne annule la reprise en route et oublie la panne', () => {
  const { horloge, reprise } = nouvelle();
  let relances = 0;
  reprise.demander(COUPE, () => relances++);
  horloge.avancer(50);
  reprise.remettre();
  horloge.avancer(10000);
  assert.equal(relances, 0);
  assert.equal(reprise.raison, null);
  assert.equal(reprise.cause(), '');
  assert.equal(reprise.demander(COUPE, () => relances++), true);
  horloge.avancer(100);
  assert.equal(relances, 1);
});

test('cinq segments sautés de suite, pas un de plus, jusqu’à une relance ou une image', () => {
  const { reprise } = nouvelle();
  const sauts = () => Array.from({ length: 7 }, () => reprise.sauter());
  const cinq = [true, true, true, true, true, false, false];
  assert.deepEqual(sauts(), cinq);
  reprise.relancee();
  assert.deepEqual(sauts(), cinq);
  reprise.retablie();
  assert.deepEqual(sauts(), cinq);
});

test('une image figée attend une reconnexion quand le serveur ne répond plus, un segment perdu sinon, pendant 10 s', () => {
  for (const [quoi, faire, attendu] of [
    ['requête sans réponse', (r) => r.incident(0), 'reconnexion'],
    ['réponse 502 du relais', (r) => r.incident(502), 'reconnexion'],
    ['segment absent (404)', (r) => r.incident(404), 'perte'],
    ['segment sauté', (r) => r.sauter(), 'perte'],
    ['segment perdu pendant une reconnexion', (r) => {
      r.demander(COUPE, () => {});
      r.incident(404);
    }, 'reconnexion'],
  ]) {
    const { horloge, reprise } = nouvelle();
    horloge.avancer(60000);
    faire(reprise);
    horloge.avancer(9999);
    assert.equal(reprise.cause(), attendu, quoi);
    reprise.annuler();
    reprise.retablie();
    horloge.avancer(1);
    assert.equal(reprise.cause(), '', quoi);
    assert.equal(reprise.trop_longue(), false, quoi);
  }
});
