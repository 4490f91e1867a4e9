// KOVA IPTV web player: start-up. Each part of the page is its own module;
// they share one store (etat.js) and redraw when it announces a change.
import { Magasin, PUBLIQUE } from './etat.js';
import { Chargement } from './chargement.js';
import { VueListe } from './vue_liste.js';
import { Cote } from './cote.js';
import { Panneau } from './panneau.js';
import { Clavier } from './clavier.js';
import { Logos } from './logos.js';
import { Annonces } from './annonce.js';
import { quand_ecriture_impossible } from './stockage.js';
import { drapeaux_disponibles } from './texte.js';
import { icone } from './icones.js';
import { installer_guide } from './vue_guide.js';
import { Verification, EN_SERVICE, HORS_SERVICE } from './verification.js';
import { VueVerification } from './vue_verification.js';
import { charger_hls } from './moteur.js';
import { Enregistrements } from './enregistrements.js';
import { $ } from './dom.js';

// The page's one test hook is `window.kova`, here and at the end of this
// file. Set before the page starts (tests: an init script), its `delais`
// shorten the player's time limits (names as in lecteur.js's DELAIS).
const essai = window.kova || {};

const magasin = new Magasin();
const annonces = new Annonces(magasin);
quand_ecriture_impossible(() =>
  magasin.annoncer('La mémoire du navigateur est pleine ou refusée : vos réglages ne seront pas gardés après cette visite.'));
const drapeaux = drapeaux_disponibles();
const logos = new Logos();
const chargement = new Chargement(magasin);
const vue_liste = new VueListe(magasin, chargement, logos, drapeaux);
const cote = new Cote(magasin, chargement, drapeaux);
const panneau = new Panneau(magasin, logos, drapeaux, essai.delais);
const clavier = new Clavier(magasin, vue_liste, panneau, cote);
// A subscription's guide comes from its own x-tvg-url; the program reads the
// public list's itself.
const guide = installer_guide({
  scene: $('scene'), chaines: () => vue_liste.elements, jouer: (c) => magasin.jouer(c),
  sources_de: (c) => (c.source && c.source !== PUBLIQUE ? magasin.sources.get(c.source)?.tvg || '' : ''),
  programmer: (c, p) => enregistrements.programmer_programme(c, p),
});
vue_liste.guide = guide;
const verification = new Verification(magasin);
new VueVerification(magasin, verification);
clavier.guide = guide;
panneau.programme_maintenant = guide.programme_maintenant;
// The program records; the page asks it to and shows what it has.
const enregistrements = new Enregistrements(magasin, {
  programme_actuel: guide.programme_actuel,
  changement: (urls) => {
    magasin.enregistrees = urls;
    vue_liste.liste.rafraichir();
    cote.garder_focus(() => cote.afficher_filtres(magasin.source_vue()));
  },
});
cote.ouvrir_enregistrements = () => enregistrements.ouvrir();
clavier.enregistrements = enregistrements;
$('b-enregistrer').innerHTML = icone('enregistrer', 'rouge');
$('b-enregistrer').onclick = () => enregistrements.enregistrer(magasin.courant);

function afficher(garder_defilement = false) {
  cote.afficher();
  vue_liste.afficher(garder_defilement);
}

magasin.ecouter('vue', () => {
  chargement.ouvrir(magasin.vue.source);
  cote.fermer_tiroir();
  afficher();
});
let hls_demande = false;
magasin.ecouter('source', ({ id, garder_defilement, progression }) => {
  const montree = id === magasin.vue.source;
  // The player's library comes once the first channels are on screen.
  if (!hls_demande && magasin.source(id).chaines.length) {
    hls_demande = true;
    requestAnimationFrame(() => (globalThis.requestIdleCallback || setTimeout)(() => charger_hls(), { timeout: 1500 }));
  }
  if (progression !== undefined) {
    if (montree) vue_liste.progression(progression);
    return;
  }
  if (montree || magasin.transversale()) afficher(garder_defilement);
  else cote.garder_focus(() => cote.afficher_sources());
});
// Verdicts that arrive redraw the rows' badges; with channels out of
// service hidden, the list and the counts follow.
magasin.ecouter('verification', ({ changees }) => {
  if (!changees) return;
  if (!magasin.transversale() && magasin.hors_service_masquees(magasin.vue.source)) return afficher(true);
  vue_liste.liste.rafraichir();
  if (magasin.masquer.size) cote.garder_focus(() => cote.afficher_sources());
});
magasin.ecouter('masquer', () => afficher(true));
magasin.ecouter('etat_lecture', ({ etat, infos, chaine, hauteur }) => {
  if (etat === 'lecture') verification.lecture(chaine, EN_SERVICE, { hauteur });
  else verification.lecture(chaine, HORS_SERVICE, { infos });
});
magasin.ecouter('favoris', () => cote.garder_focus(() => cote.afficher_filtres(magasin.source_vue())));
magasin.ecouter('jouer', ({ chaine }) => {
  guide.chaine(chaine);
  cote.garder_focus(() => cote.afficher_filtres(magasin.source_vue())); // the recents count moves
});

$('tiroir-bouton').innerHTML = icone('menu');
$('aide-bouton').innerHTML = icone('clavier');
$('recherche-icone').innerHTML = icone('chercher');
$('aide-bouton').onclick = () => $('aide').showModal();
// version.js comes on its own (async): the help reads it when it opens.
$('aide').addEventListener('toggle', () => ($('version').textContent = typeof VERSION === 'string' ? VERSION : '?'));
chargement.ouvrir(magasin.vue.source);
afficher();
chargement.charger_publique();
verification.installer();

// The test hook, once the page is up: the page's parts and the state it is
// in, for the browser tests. The page itself never reads it back.
window.kova = {
  magasin, annonces, clavier, logos, panneau, guide, verification, enregistrements,
  get courant() {
    return magasin.courant;
  },
  get etat() {
    return panneau.etat;
  },
  get elements() {
    return vue_liste.elements.length;
  },
};
