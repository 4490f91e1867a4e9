// The channel checks' words and the player's side of them, under node: the
// progress and summary texts, what a playback failure says of a channel,
// and the client following the program's answers (fetch replaced).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { texte_progression, texte_resume, raison_lecture, Verification } from '../../www/js/verification.js';

const fine = (t) => t.replace(/\u202f/g, ' ');

test('textes de la progression et du résumé', () => {
  assert.equal(fine(texte_progression({ verifiees: 412, total: 2059 })), '412 chaînes sur 2 059 vérifiées');
  assert.equal(texte_progression({ verifiees: 1, total: 3 }), '1 chaîne sur 3 vérifiée');
  assert.equal(texte_progression({ verifiees: 0, total: 1 }), '0 chaîne sur 1 vérifiée');
  const resume = { 'en service': 1200, 'hors service': 700, 'géobloquée': 0, 'page web': 9, 'non vérifiable': 1 };
  assert.equal(fine(texte_resume({ etat: 'terminée', resume })),
    'Vérification terminée : 1 200 en service, 700 hors service, 9 pages web, 1 non vérifiable.');
  assert.equal(texte_resume({ etat: 'arrêtée', verifiees: 2, total: 9, resume: { 'géobloquée': 2 } }),
    'Vérification arrêtée (2 chaînes sur 9 vérifiées) : 2 géobloquées.');
  assert.equal(texte_resume({ etat: 'terminée', resume: {} }), 'Vérification terminée.');
});

test('ce qu’un échec de lecture dit de la chaîne', () => {
  const cas = [
    [{ statut: 404 }, 'introuvable'],
    [{ statut: 410 }, 'introuvable'],
    [{ statut: 401 }, 'refusée'],
    [{ statut: 403 }, null], // perhaps a block by country: a check tells
    [{ statut: 451 }, null],
    [{ statut: 503 }, 'erreur du serveur'],
    [{ statut: 502, detail: 'connexion refusée' }, 'serveur injoignable'],
    [{ statut: 502, detail: 'Délai dépassé' }, 'délai dépassé'],
    [{ cause: 'format' }, 'pas une vidéo'],
    [{ cause: 'media' }, 'pas une vidéo'],
    [{ cause: 'delai' }, 'délai dépassé'],
    [{ cause: 'bloque' }, null], // it played: it may come back
    [{}, null],
  ];
  for (const [infos, raison] of cas) assert.equal(raison_lecture(infos), raison, JSON.stringify(infos));
});

// A program that answers from a script of responses, noting each request.
function programme(reponses) {
  const demandes = [];
  const requete = async (chemin, options = {}) => {
    demandes.push({ chemin, corps: options.body ? JSON.parse(options.body) : undefined });
    const r = reponses.shift();
    if (!r) throw new Error(`demande imprévue : ${chemin}`);
    return { ok: r.statut < 300, status: r.statut, json: async () => r.corps, text: async () => String(r.corps) };
  };
  return { demandes, requete };
}

function magasin() {
  const evenements = [];
  const rappels = new Map();
  return {
    verifications: new Map(), abonnements: [], evenements, annonces: [],
    ecouter: (nom, f) => rappels.set(nom, f),
    emettre: (nom, detail) => evenements.push([nom, detail]),
    annoncer: function (t) { this.annonces.push(t); },
    jouer: () => rappels.get('jouer')?.({}),
  };
}

test('les verdicts arrivent par pages, une chaîne jouée se signale une fois', async () => {
  const m = magasin();
  const { demandes, requete } = programme([
    { statut: 200, corps: { revision: 2, suite: true, chaines: [
      { url: 'http://a/1', etat: 'en service', resolution: '720p', quand: 10 },
      { url: 42, etat: 'en service' }, // not a verdict: dropped
    ] } },
    { statut: 200, corps: { revision: 3, suite: false, chaines: [{ url: 'http://a/2', etat: 'hors service', raison: 'introuvable', quand: 11 }] } },
    { statut: 200, corps: { etat: 'aucune', total: 0, verifiees: 0, resume: {} } },
    { statut: 200, corps: { revision: 4 } },
  ]);
  const v = new Verification(m, { requete, attendre: async () => {} });
  await v.installer();
  assert.deepEqual(demandes.map((d) => d.chemin), [
    '/api/verification/resultats?depuis=0', '/api/verification/resultats?depuis=2', '/api/verification/progression',
  ]);
  assert.deepEqual(m.verifications.get('http://a/1'), { etat: 'en service', raison: '', detail: '', resolution: '720p', quand: 10 });
  assert.equal(m.verifications.get('http://a/2').raison, 'introuvable');
  assert.equal(m.verifications.size, 2);

  const chaine = { url: 'http://a/2', genre: 'hls' };
  await v.lecture(chaine, 'en service', { hauteur: 1080 });
  await v.lecture(chaine, 'en service', { hauteur: 1080 }); // the same viewing: said once
  await v.lecture({ url: 'rtmp://x', genre: 'aucun' }, 'en service');
  await v.lecture(chaine, 'hors service', { infos: { statut: 403, titre: 'refusé' } }); // says nothing sure
  assert.deepEqual(demandes.slice(3).map((d) => d.corps), [{ url: 'http://a/2', etat: 'en service', resolution: '1080p' }]);
  assert.equal(m.verifications.get('http://a/2').etat, 'en service');
});
