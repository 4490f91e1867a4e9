// KOVA IPTV web player: sources, groups, search, favourites, playback.
import { lire_m3u_par_morceaux, ressemble_a_m3u, marque } from './m3u.js';
import { via_relais } from './relais.js';
import { ListeVirtuelle } from './liste.js';
import { Lecteur, message_statut } from './lecteur.js';
import { suivre_etat_lecture } from './etat_lecture.js';
import { plier, initiales, drapeau, drapeaux_disponibles, nom_pays, pluriel } from './texte.js';
import { lire, ecrire, effacer, memo } from './stockage.js';
import { icone } from './icones.js';
import { installer_guide } from './vue_guide.js';

const $ = (id) => document.getElementById(id);
// Rows follow the text size, which grows on television-size screens.
const HAUTEUR_LIGNE = Math.round(parseFloat(getComputedStyle(document.documentElement).fontSize) * 3.5);
const MAX_RECENTS = 30;
const PUBLIQUE = 'publique';

const PROVENANCES = {
  'en ligne': ['Liste en ligne', 'Liste des chaînes téléchargée à l’instant : elle est à jour.', 'ok'],
  cache: ['Liste en cache', 'Liste des chaînes reçue lors d’une visite précédente (téléchargée il y a moins de 6 heures, ou la dernière reçue si la source ne répond pas).', 'moyen'],
  'instantané': ['Liste intégrée', 'Hors ligne : la source des chaînes ne répond pas et aucune liste n’a encore été reçue. Voici la liste livrée avec le programme ; certaines chaînes ont pu changer.', 'hors'],
};

// ---- State -----------------------------------------------------------------

const sources = new Map(); // id -> {id, nom, url, chaines, groupes, etat, erreur, provenance}
let abonnements = lire('listes', []);
let favoris = lire('favoris', []);
let recents = lire('recents', []);
let urls_favoris = new Set(favoris.map((f) => f.url));
const vue = { source: PUBLIQUE, filtre: 'toutes', recherche: '', ...lire('vue', {}) };
vue.recherche = lire('recherche', '');
let elements = []; // the channels in the list, in order
let courant = null; // the channel in the player
const logos_casses = new Set();
const drapeaux = drapeaux_disponibles();

const video = $('video');
const lecteur = new Lecteur(video, signal_lecteur);
const etat_lecture = suivre_etat_lecture($('ecran'), lecteur);
const liste = new ListeVirtuelle($('chaines'), HAUTEUR_LIGNE, rendre_ligne);
// A subscription's guide comes from its own x-tvg-url; the program reads the
// public list's itself.
const guide = installer_guide({
  scene: $('scene'), chaines: () => elements, jouer,
  sources_de: (c) => (c.source && c.source !== PUBLIQUE ? sources.get(c.source)?.tvg || '' : ''),
});

// ---- Sources -----------------------------------------------------------------

function source(id) {
  if (!sources.has(id)) {
    const a = abonnements.find((x) => x.id === id);
    sources.set(id, {
      id, nom: id === PUBLIQUE ? 'Liste publique' : a?.nom || 'Ma liste', url: a?.url || '',
      chaines: [], groupes: [], etat: 'vide', erreur: null, provenance: '',
    });
  }
  return sources.get(id);
}

// The first channels show at once; the rest of a big list is read in
// pieces between frames, so the page never freezes while it loads.
const PREMIER_MORCEAU = 400;
const MORCEAU = 4000;

async function installer_liste(s, texte, apres_premier_ecran = () => {}) {
  const jeton = (s.jeton = (s.jeton || 0) + 1);
  const lecture = lire_m3u_par_morceaux(texte, PREMIER_MORCEAU);
  let r = lecture.next();
  s.chaines = r.value.chaines;
  s.tvg = r.value.entete['x-tvg-url'] || r.value.entete['url-tvg'] || '';
  s.groupes = [];
  s.erreur = null;
  s.etat = r.done ? 'pret' : 'lecture';
  for (const c of s.chaines) c.source = s.id;
  if (vue.source === s.id || vue_transversale()) afficher();
  apres_premier_ecran();
  let vus = s.chaines.length;
  while (!r.done) {
    await new Promise((f) => setTimeout(f, 0));
    if (jeton !== s.jeton) return false; // a newer download replaced this one
    const fin = performance.now() + 40;
    do {
      for (let i = 0; i < MORCEAU / PREMIER_MORCEAU && !r.done; i++) r = lecture.next();
    } while (!r.done && performance.now() < fin);
    const ch = r.value.chaines;
    for (; vus < ch.length; vus++) ch[vus].source = s.id;
    if (vue.source === s.id) $('compte').textContent = `${pluriel(ch.length, 'chaîne', 'chaînes')}…`;
  }
  s.etat = 'pret';
  s.groupes = grouper(s.chaines);
  if (vue.source === s.id || vue_transversale()) afficher(true);
  indexer_plus_tard(s);
  return true;
}

function grouper(chaines) {
  const groupes = new Map();
  for (const c of chaines) {
    const g = c.groupe || 'Sans groupe';
    let e = groupes.get(g);
    if (!e) groupes.set(g, (e = { nom: g, n: 0, pays: new Map() }));
    e.n++;
    if (c.pays) e.pays.set(c.pays, (e.pays.get(c.pays) || 0) + 1);
  }
  return [...groupes.values()]
    .map((g) => {
      let pays = '', max = 0;
      for (const [p, n] of g.pays) if (n > max) [pays, max] = [p, n];
      return { nom: g.nom, n: g.n, pays: max >= g.n * 0.6 ? pays : '' };
    })
    .sort((a, b) => (a.nom === 'Sans groupe') - (b.nom === 'Sans groupe') || a.nom.localeCompare(b.nom, 'fr'));
}

// Search keys are built in idle time after the first screen.
function cle(c) {
  if (!c.cle) {
    const t = `${c.nom} ${c.groupe} ${c.pays} ${nom_pays(c.pays)} ${c.numero}`;
    c.cle = /[^\x00-\x7f]/.test(t) ? plier(t) : t.toLowerCase();
  }
  return c.cle;
}

function indexer_plus_tard(s) {
  let i = 0;
  const pas = (limite) => {
    const ch = s.chaines;
    // At least one batch per call: a busy page may never have idle time.
    do {
      for (const fin = Math.min(ch.length, i + 500); i < fin; i++) cle(ch[i]);
    } while (i < ch.length && limite && limite.timeRemaining() > 2);
    if (i < ch.length) attendre_repos(pas);
  };
  attendre_repos(pas);
}

const attendre_repos = window.requestIdleCallback
  ? (f) => requestIdleCallback(f, { timeout: 500 })
  : (f) => setTimeout(() => f(null), 30);

async function charger_publique() {
  const s = source(PUBLIQUE);
  s.etat = 'chargement';
  afficher();
  let r;
  try {
    r = await fetch('/api/playlist', { cache: 'no-store' });
  } catch {
    s.etat = 'erreur';
    s.erreur = {
      titre: 'KOVA IPTV ne répond pas.',
      detail: 'Le lecteur n’arrive pas à joindre le programme. Vérifiez que KOVA IPTV est toujours ouvert, puis réessayez.',
    };
    return afficher();
  }
  if (!r.ok) {
    s.etat = 'erreur';
    s.erreur = {
      titre: `La liste des chaînes est indisponible pour le moment (erreur ${r.status}).`,
      detail: 'KOVA IPTV n’a pas pu fournir la liste des chaînes. Réessayez dans un instant.',
    };
    return afficher();
  }
  let prov = r.headers.get('X-Provenance') || '';
  try {
    prov = decodeURIComponent(prov);
  } catch {}
  const texte = await r.text();
  performance.mark('kova-liste-recue');
  s.provenance = prov;
  await installer_liste(s, texte, () => {
    // Marked once the frame holding the first screen has been painted.
    requestAnimationFrame(() => setTimeout(() => performance.mark('kova-premier-ecran'), 0));
  });
  reprendre_dernier(s);
}

async function telecharger_abonnement(s, silencieux = false) {
  s.etat = s.chaines.length ? s.etat : 'chargement';
  if (!silencieux) afficher();
  try {
    const r = await fetch(via_relais(s.url, true), { cache: 'no-store' });
    const texte = r.ok ? await r.text() : (r.status === 502 ? await r.text() : '');
    if (!r.ok) throw { statut: r.status, detail: texte };
    if (!ressemble_a_m3u(texte)) throw { pas_m3u: texte };
    if (texte.length < 1500000) ecrire(`liste.${s.id}`, texte);
    await installer_liste(s, texte);
    return true;
  } catch (e) {
    s.etat = s.chaines.length ? 'pret' : 'erreur';
    s.erreur = erreur_liste(e);
    if (s.chaines.length) annoncer(`${s.nom} : ${s.erreur.titre}`);
    return false;
  } finally {
    if (!silencieux) afficher();
  }
}

function erreur_liste(e) {
  if (e && 'pas_m3u' in e) {
    const debut = e.pas_m3u.trim().slice(0, 50).replace(/\s+/g, ' ');
    return {
      titre: 'Cette adresse ne donne pas une liste de chaînes M3U.',
      detail: debut
        ? `Son contenu commence par « ${debut}${e.pas_m3u.trim().length > 50 ? '…' : ''} ». Une liste M3U commence par #EXTM3U.`
        : 'La réponse est vide. Une liste M3U commence par #EXTM3U.',
    };
  }
  if (e && e.statut === 400) {
    return { titre: 'Adresse refusée.', detail: 'Seules les adresses http:// et https:// sont acceptées.' };
  }
  if (e && e.statut) {
    const m = message_statut(e.statut, e.detail);
    return { titre: m.titre.replace('de la chaîne', 'de la liste').replace('le flux', 'la liste'), detail: e.statut === 502 ? m.detail : 'Vérifiez l’adresse de la liste.' };
  }
  return message_statut(0);
}

function nouvel_id() {
  return 'l' + Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
}

function nom_depuis_url(url) {
  try {
    const u = new URL(url);
    const fin = decodeURIComponent(u.pathname.split('/').filter(Boolean).pop() || '').replace(/\.(m3u8?|txt|php)$/i, '');
    return (fin || u.hostname).slice(0, 40);
  } catch {
    return 'Ma liste';
  }
}

function enregistrer_abonnements() {
  ecrire('listes', abonnements);
}

function retirer_abonnement(id) {
  const i = abonnements.findIndex((a) => a.id === id);
  if (i < 0) return;
  const [a] = abonnements.splice(i, 1);
  const cache = lire(`liste.${id}`, null);
  enregistrer_abonnements();
  effacer(`liste.${id}`);
  sources.delete(id);
  if (vue.source === id) changer_vue({ source: PUBLIQUE, filtre: 'toutes' });
  else afficher();
  annoncer(`Liste « ${a.nom} » retirée.`, 'Annuler', () => {
    abonnements.splice(Math.min(i, abonnements.length), 0, a);
    enregistrer_abonnements();
    if (cache) ecrire(`liste.${id}`, cache);
    changer_vue({ source: id, filtre: 'toutes' });
  });
}

function ouvrir_source(id) {
  const s = source(id);
  if (id !== PUBLIQUE && s.etat === 'vide') {
    const texte = lire(`liste.${id}`, null);
    if (texte) {
      installer_liste(s, texte).then(() => {
        reprendre_dernier(s);
        telecharger_abonnement(s, true);
      });
    } else {
      telecharger_abonnement(s).then(() => reprendre_dernier(s));
    }
  }
}

// ---- The list's contents -------------------------------------------------------

function chaines_de_vue() {
  const s = source(vue.source);
  let base;
  if (vue.filtre === 'favoris') base = favoris.map(vivante);
  else if (vue.filtre === 'recents') base = recents.map(vivante);
  else if (vue.filtre.startsWith('g:')) {
    const g = vue.filtre.slice(2);
    base = s.chaines.filter((c) => (c.groupe || 'Sans groupe') === g);
  } else base = s.chaines;
  const requete = plier(vue.recherche).trim();
  const mots = requete.split(/\s+/).filter(Boolean);
  if (!mots.length) return base;
  // Typing one more letter only narrows the last result: search in it alone.
  const d = derniere_recherche;
  const parmi = d && d.base === base && d.longueur === base.length && requete.startsWith(d.requete) ? d.resultat : base;
  const sortie = [];
  for (const c of parmi) {
    const k = cle(c);
    let ok = true;
    for (const m of mots) if (!k.includes(m)) { ok = false; break; }
    if (ok) sortie.push(c);
  }
  derniere_recherche = { base, longueur: base.length, requete, resultat: sortie };
  return sortie;
}
let derniere_recherche = null;

// A stored channel, replaced by the loaded one when its list is here.
function vivante(m) {
  const s = sources.get(m.source);
  const c = s?.chaines.find((x) => x.url === m.url && x.nom === m.nom);
  return c || m;
}

function titre_vue() {
  const s = source(vue.source);
  if (vue.filtre === 'favoris') return 'Favoris';
  if (vue.filtre === 'recents') return 'Vues récemment';
  if (vue.filtre.startsWith('g:')) return vue.filtre.slice(2);
  return s.nom;
}

function afficher(garder_defilement = false) {
  const s = source(vue.source);
  afficher_sources();
  afficher_filtres(s);
  afficher_groupes(s);
  afficher_provenance();
  $('titre-vue').textContent = titre_vue();
  const etat = $('colonne-etat');
  const liste_vue = vue.filtre === 'favoris' || vue.filtre === 'recents';
  if (!liste_vue && (s.etat === 'chargement' || s.etat === 'vide')) {
    elements = [];
    liste.definir([]);
    $('compte').textContent = '';
    etat.hidden = false;
    etat.innerHTML = `<div class="rouet" aria-hidden="true"></div><p>Chargement de la liste des chaînes…</p>`;
    return;
  }
  if (!liste_vue && s.etat === 'erreur') {
    elements = [];
    liste.definir([]);
    $('compte').textContent = '';
    etat.hidden = false;
    etat.innerHTML = `${icone('alerte', 'grand')}<p class="titre"></p><p class="detail"></p>
      <button class="principal" id="liste-reessayer">${icone('actualiser')}Réessayer</button>`;
    etat.querySelector('.titre').textContent = s.erreur.titre;
    etat.querySelector('.detail').textContent = s.erreur.detail;
    $('liste-reessayer').onclick = () => (s.id === PUBLIQUE ? charger_publique() : telecharger_abonnement(s));
    return;
  }
  mettre_a_jour_liste(true, garder_defilement);
}

function mettre_a_jour_liste(garder = true, garder_defilement = false) {
  const avant = garder ? elements[liste.selection] : null;
  const defilement = $('chaines').scrollTop;
  elements = chaines_de_vue();
  let sel = avant ? elements.indexOf(avant) : -1;
  if (sel < 0 && courant) sel = elements.findIndex((c) => c.url === courant.url && c.nom === courant.nom);
  liste.definir(elements, sel);
  if (garder_defilement) $('chaines').scrollTop = defilement;
  else if (sel >= 0) liste.montrer(sel, true);
  else $('chaines').scrollTop = 0;
  const en_lecture = source(vue.source).etat === 'lecture' && !vue_transversale();
  $('compte').textContent = pluriel(elements.length, 'chaîne', 'chaînes') + (en_lecture ? '…' : '');
  const etat = $('colonne-etat');
  if (elements.length) {
    etat.hidden = true;
    return;
  }
  etat.hidden = false;
  let texte;
  if (vue.recherche) texte = `Aucune chaîne ne correspond à « ${vue.recherche} ».`;
  else if (vue.filtre === 'favoris') texte = 'Pas encore de favoris : touchez l’étoile d’une chaîne pour la retrouver ici.';
  else if (vue.filtre === 'recents') texte = 'Les chaînes que vous regardez apparaîtront ici.';
  else if (vue.filtre.startsWith('g:')) texte = 'Ce groupe ne contient aucune chaîne.';
  else texte = 'Cette liste ne contient aucune chaîne.';
  etat.innerHTML = `${icone('info', 'grand')}<p></p>`;
  etat.querySelector('p').textContent = texte;
}

function element_menu(actif, contenu, n, action, extra = '') {
  const li = document.createElement('li');
  li.innerHTML = `<button class="entree${actif ? ' actif' : ''}"${actif ? ' aria-current="true"' : ''}>${contenu}<span class="n">${n ?? ''}</span></button>${extra}`;
  li.firstChild.onclick = action;
  return li;
}

function afficher_sources() {
  const ul = $('sources');
  ul.replaceChildren();
  const p = source(PUBLIQUE);
  ul.append(element_menu(vue.source === PUBLIQUE && !vue_transversale(), `${icone('globe')}<span class="libelle">Liste publique</span>`,
    p.chaines.length ? p.chaines.length.toLocaleString('fr-FR') : '', () => changer_vue({ source: PUBLIQUE, filtre: 'toutes' })));
  for (const a of abonnements) {
    const s = source(a.id);
    s.nom = a.nom;
    const extra = `<span class="actions-source">
      <button class="icone-seule petit" data-action="rafraichir" aria-label="Actualiser « ${echapper(a.nom)} »" title="Actualiser">${icone('actualiser')}</button>
      <button class="icone-seule petit" data-action="retirer" aria-label="Retirer « ${echapper(a.nom)} »" title="Retirer">${icone('fermer')}</button></span>`;
    const li = element_menu(vue.source === a.id && !vue_transversale(), `${icone('liste')}<span class="libelle"></span>`,
      s.etat === 'erreur' ? '!' : s.chaines.length ? s.chaines.length.toLocaleString('fr-FR') : '', () => changer_vue({ source: a.id, filtre: 'toutes' }), extra);
    li.className = 'abonnement';
    li.querySelector('.libelle').textContent = a.nom;
    li.querySelector('.entree').title = a.url;
    li.querySelector('[data-action=rafraichir]').onclick = async () => {
      const ok = await telecharger_abonnement(s);
      if (ok) annoncer(`Liste « ${a.nom} » actualisée : ${pluriel(s.chaines.length, 'chaîne', 'chaînes')}.`);
    };
    li.querySelector('[data-action=retirer]').onclick = () => retirer_abonnement(a.id);
    ul.append(li);
  }
}

function vue_transversale() {
  return vue.filtre === 'favoris' || vue.filtre === 'recents';
}

function afficher_filtres(s) {
  const ul = $('filtres');
  ul.replaceChildren(
    element_menu(vue.filtre === 'toutes', `${icone('tv')}<span class="libelle">Toutes les chaînes</span>`,
      s.chaines.length ? s.chaines.length.toLocaleString('fr-FR') : '', () => changer_vue({ filtre: 'toutes', source: vue.source })),
    element_menu(vue.filtre === 'favoris', `${icone('etoile_pleine', 'or')}<span class="libelle">Favoris</span>`,
      favoris.length || '', () => changer_vue({ filtre: 'favoris' })),
    element_menu(vue.filtre === 'recents', `${icone('horloge')}<span class="libelle">Vues récemment</span>`,
      recents.length || '', () => changer_vue({ filtre: 'recents' })),
  );
}

function afficher_groupes(s) {
  const ul = $('groupes');
  $('groupes-titre').hidden = !s.groupes.length;
  const frag = document.createDocumentFragment();
  for (const g of s.groupes.slice(0, 2000)) {
    const marque = g.pays ? (drapeaux ? `<span class="drapeau" aria-hidden="true">${drapeau(g.pays)}</span>` : `<span class="code-pays" aria-hidden="true">${g.pays}</span>`) : '<span class="code-pays vide" aria-hidden="true"></span>';
    const li = element_menu(vue.filtre === 'g:' + g.nom, `${marque}<span class="libelle"></span>`, g.n.toLocaleString('fr-FR'),
      () => changer_vue({ filtre: 'g:' + g.nom, source: vue.source }));
    li.querySelector('.libelle').textContent = g.nom;
    frag.append(li);
  }
  ul.replaceChildren(frag);
}

function afficher_provenance() {
  const el = $('provenance');
  const p = PROVENANCES[source(PUBLIQUE).provenance];
  if (!p) {
    el.hidden = true;
    return;
  }
  el.hidden = false;
  el.className = `provenance ${p[2]}`;
  el.textContent = p[0];
  el.title = p[1];
  el.setAttribute('aria-label', `${p[0]} : ${p[1]}`);
}

function changer_vue(v) {
  Object.assign(vue, v);
  ecrire('vue', { source: vue.source, filtre: vue.filtre });
  ouvrir_source(vue.source);
  fermer_tiroir();
  afficher();
}

function echapper(t) {
  return t.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// ---- Rows ---------------------------------------------------------------------

function rendre_ligne(l, c, i, selectionnee) {
  if (!l.firstChild) {
    l.className = 'ligne';
    l.setAttribute('role', 'option');
    l.innerHTML = `<span class="num"></span><span class="logo"><img alt="" decoding="async" loading="lazy"><span class="initiales"></span></span>
      <span class="texte"><span class="nom"></span><span class="sous"></span></span><span class="marques"></span>
      <span class="ordre"><button class="icone-seule mini" data-ordre="-1" tabindex="-1" aria-label="Monter">${icone('monter')}</button><button class="icone-seule mini" data-ordre="1" tabindex="-1" aria-label="Descendre">${icone('descendre')}</button></span>
      <button class="icone-seule etoile" tabindex="-1"></button>`;
    l.querySelector('img').addEventListener('error', (e) => {
      logos_casses.add(e.target.dataset.logo);
      e.target.hidden = true;
    });
    l.querySelector('img').addEventListener('load', (e) => e.target.parentNode.classList.add('charge'));
  }
  l.id = `chaine-${i}`;
  l.setAttribute('aria-selected', selectionnee ? 'true' : 'false');
  if (selectionnee) $('chaines').setAttribute('aria-activedescendant', l.id);
  const joue = courant && courant.url === c.url && courant.nom === c.nom;
  l.classList.toggle('selection', selectionnee);
  l.classList.toggle('en-cours', !!joue);
  l.classList.toggle('injouable', c.genre === 'aucun' || c.genre === 'page');
  l.classList.toggle('rangement', vue.filtre === 'favoris' && !vue.recherche);
  l.querySelector('.num').textContent = c.numero;
  const img = l.querySelector('img');
  const logo = c.logo && !logos_casses.has(c.logo) ? c.logo : '';
  if (img.dataset.logo !== logo) {
    img.dataset.logo = logo;
    img.parentNode.classList.remove('charge');
    img.hidden = !logo;
    if (logo) img.src = via_relais(logo);
    else img.removeAttribute('src');
  }
  l.querySelector('.initiales').textContent = initiales(c.nom);
  l.querySelector('.nom').textContent = c.nom;
  const pays = c.pays ? (drapeaux ? drapeau(c.pays) + ' ' : '') : '';
  l.querySelector('.sous').textContent = `${pays}${c.groupe || nom_pays(c.pays) || ''}`;
  const marques = l.querySelector('.marques');
  marques.replaceChildren();
  const sorte = c.genre === 'aucun' ? 'Illisible ici' : c.genre === 'page' ? c.etiquette || 'Page web' : c.genre === 'dash' ? 'DASH' : '';
  if (sorte) marques.append(badge(sorte, c.raison || 'Flux MPEG-DASH', c.genre));
  for (const m of c.marques) {
    if (c.genre === 'page' && (m === 'Ⓨ' || m === 'Ⓣ')) continue;
    const { court, titre } = marque(m);
    marques.append(badge(court, titre, 'marque'));
  }
  const fav = urls_favoris.has(c.url);
  const etoile = l.querySelector('.etoile');
  etoile.classList.toggle('active', fav);
  etoile.innerHTML = icone(fav ? 'etoile_pleine' : 'etoile');
  etoile.setAttribute('aria-label', fav ? `Retirer ${c.nom} des favoris` : `Ajouter ${c.nom} aux favoris`);
  etoile.setAttribute('aria-pressed', fav ? 'true' : 'false');
  etoile.title = fav ? 'Retirer des favoris' : 'Ajouter aux favoris';
  l.setAttribute('aria-label', `${c.numero}, ${c.nom}${fav ? ', favori' : ''}${sorte ? ', ' + sorte : ''}`);
  guide.ligne(l, c);
}

function badge(texte, titre, genre) {
  const b = document.createElement('span');
  b.className = `badge ${genre}`;
  b.textContent = texte;
  b.title = titre;
  return b;
}

$('chaines').addEventListener('click', (e) => {
  const l = e.target.closest('.ligne');
  if (!l) return;
  const i = Number(l.dataset.index);
  const c = elements[i];
  if (e.target.closest('.etoile')) return basculer_favori(c);
  const o = e.target.closest('[data-ordre]');
  if (o) return deplacer_favori(c, Number(o.dataset.ordre));
  liste.choisir(i);
  jouer(c);
});

// ---- Favourites and recents -------------------------------------------------

function basculer_favori(c) {
  if (!c) return;
  if (urls_favoris.has(c.url)) {
    favoris = favoris.filter((f) => f.url !== c.url);
    annoncer(`${c.nom} retirée des favoris.`);
  } else {
    favoris.push(memo(c));
    annoncer(`${c.nom} ajoutée aux favoris.`);
  }
  urls_favoris = new Set(favoris.map((f) => f.url));
  ecrire('favoris', favoris);
  if (vue.filtre === 'favoris') mettre_a_jour_liste();
  else liste.rafraichir();
  afficher_filtres(source(vue.source));
  afficher_fiche();
}

function deplacer_favori(c, sens) {
  const i = favoris.findIndex((f) => f.url === c.url);
  const j = i + sens;
  if (i < 0 || j < 0 || j >= favoris.length) return;
  [favoris[i], favoris[j]] = [favoris[j], favoris[i]];
  ecrire('favoris', favoris);
  mettre_a_jour_liste(false);
  liste.choisir(j);
}

function noter_recent(c) {
  recents = [memo(c), ...recents.filter((r) => r.url !== c.url)].slice(0, MAX_RECENTS);
  ecrire('recents', recents);
}

// ---- Playing --------------------------------------------------------------------

function jouer(c) {
  if (!c) return;
  courant = c;
  ecrire('dernier', memo(c));
  noter_recent(c);
  lecteur.jouer(c);
  guide.chaine(c);
  document.title = `${c.nom} · KOVA IPTV`;
  afficher_fiche();
  liste.rafraichir();
  if (vue.filtre === 'recents') afficher_filtres(source(vue.source));
}

function afficher_fiche() {
  const f = $('fiche');
  if (!courant) {
    f.innerHTML = '';
    return;
  }
  const c = courant;
  const fav = urls_favoris.has(c.url);
  const pays = c.pays ? `${drapeaux ? drapeau(c.pays) + ' ' : ''}${nom_pays(c.pays) || c.pays}` : '';
  f.innerHTML = `<div class="logo grand-logo"><img alt="" hidden><span class="initiales"></span></div>
    <div class="fiche-texte"><h1><span class="num"></span> <span class="nom"></span></h1><p class="sous"></p><p class="marques"></p></div>
    <button class="etoile-fiche${fav ? ' active' : ''}" aria-pressed="${fav}">${icone(fav ? 'etoile_pleine' : 'etoile')}<span>${fav ? 'Favori' : 'Ajouter aux favoris'}</span></button>`;
  f.querySelector('.initiales').textContent = initiales(c.nom);
  const img = f.querySelector('img');
  if (c.logo && !logos_casses.has(c.logo)) {
    img.onload = () => {
      img.hidden = false;
      img.parentNode.classList.add('charge');
    };
    img.onerror = () => logos_casses.add(c.logo);
    img.src = via_relais(c.logo);
  }
  f.querySelector('.num').textContent = c.numero;
  f.querySelector('.nom').textContent = c.nom;
  f.querySelector('.sous').textContent = [c.groupe, pays].filter((x, i, t) => x && t.indexOf(x) === i).join(' · ');
  const m = f.querySelector('.marques');
  for (const k of c.marques) {
    const { titre } = marque(k);
    m.append(badge(titre.split(' (')[0], titre, 'marque'));
  }
  f.querySelector('.etoile-fiche').onclick = () => basculer_favori(c);
}

function signal_lecteur(etat, infos) {
  etat_lecture(etat, infos);
  if (etat === 'direct' || etat === 'radio') return;
  const voile = $('voile');
  const ecran = $('ecran');
  ecran.dataset.etat = etat;
  if (etat === 'pistes') return afficher_pistes();
  const nom = courant ? courant.nom : '';
  switch (etat) {
    case 'arret':
      voile.innerHTML = `<div class="accueil">${icone('tv', 'grand')}<p>Choisissez une chaîne dans la liste.</p><p class="petit">Flèches pour changer de chaîne, <kbd>Entrée</kbd> pour lire, <kbd>/</kbd> pour chercher.</p></div>`;
      break;
    case 'chargement':
      voile.innerHTML = `<div class="rouet" aria-hidden="true"></div><p class="petit"></p>`;
      voile.querySelector('p').textContent = `Connexion à ${nom}…`;
      break;
    case 'attente':
    case 'lecture':
      voile.innerHTML = '';
      break;
    case 'geste':
      voile.innerHTML = `<button class="reprendre" id="reprendre">${icone('lecture')}<span></span></button>`;
      voile.querySelector('span').textContent = `Lire ${nom}`;
      $('reprendre').onclick = () => video.play().catch(() => {});
      break;
    case 'erreur':
    case 'impossible': {
      voile.innerHTML = `<div class="message ${etat}" role="alert">${icone(etat === 'erreur' ? 'alerte' : 'info', 'grand')}
        <p class="titre"></p><p class="detail"></p><div class="actions"></div></div>`;
      voile.querySelector('.titre').textContent = infos.titre;
      voile.querySelector('.detail').textContent = infos.detail || '';
      const actions = voile.querySelector('.actions');
      if (etat === 'erreur') {
        const b = document.createElement('button');
        b.className = 'principal';
        b.innerHTML = `${icone('actualiser')}Réessayer`;
        b.onclick = () => lecteur.reessayer();
        actions.append(b);
      }
      if (infos.lien && /^https?:/i.test(infos.lien)) {
        const a = document.createElement('a');
        a.className = etat === 'impossible' ? 'bouton principal' : 'bouton';
        a.href = infos.lien;
        a.target = '_blank';
        a.rel = 'noopener noreferrer';
        a.innerHTML = `${icone('lien')}${etat === 'impossible' ? 'Ouvrir la page' : 'Ouvrir l’adresse d’origine'}`;
        actions.append(a);
      }
      break;
    }
  }
  maj_bouton_lecture();
  if (etat !== 'lecture' && etat !== 'attente') {
    $('choix-qualite').hidden = true;
    $('choix-audio').hidden = true;
  }
}

function afficher_pistes() {
  const p = lecteur.pistes();
  const q = $('qualite');
  $('choix-qualite').hidden = p.niveaux.length < 2;
  if (p.niveaux.length > 1) {
    q.replaceChildren(new Option('Qualité auto', '-1'), ...p.niveaux.map((n) => new Option(n.nom, String(n.id))).reverse());
    q.value = String(p.actuel);
  }
  const a = $('audio');
  $('choix-audio').hidden = p.audio.length < 2;
  if (p.audio.length > 1) {
    a.replaceChildren(...p.audio.map((n) => new Option(n.nom, String(n.id))));
    a.value = String(p.audio_actuel);
  }
}

$('qualite').onchange = (e) => lecteur.choisir_qualite(Number(e.target.value));
$('audio').onchange = (e) => lecteur.choisir_audio(Number(e.target.value));

// The last channel watched comes back on the next visit.
function reprendre_dernier(s) {
  if (courant || s.etat !== 'pret') return;
  const d = lire('dernier', null);
  if (!d || (d.source || PUBLIQUE) !== s.id) return;
  const c = s.chaines.find((x) => x.url === d.url && x.nom === d.nom) || s.chaines.find((x) => x.url === d.url) || d;
  const i = elements.indexOf(c);
  if (i >= 0) liste.choisir(i, true);
  jouer(c);
}

// ---- Controls ---------------------------------------------------------------------

function maj_bouton_lecture() {
  const b = $('b-lecture');
  const pause = !video.paused && !!courant;
  b.innerHTML = icone(pause ? 'pause' : 'lecture');
  b.setAttribute('aria-label', pause ? 'Pause' : 'Lecture');
  b.title = pause ? 'Pause (Espace)' : 'Lecture (Espace)';
}

function maj_son() {
  const muet = video.muted || video.volume === 0;
  $('b-muet').innerHTML = icone(muet ? 'muet' : 'son');
  $('b-muet').setAttribute('aria-label', muet ? 'Remettre le son (M)' : 'Couper le son (M)');
  $('b-muet').title = muet ? 'Remettre le son (M)' : 'Couper le son (M)';
  $('volume').value = String(video.muted ? 0 : video.volume);
  $('volume').style.setProperty('--niveau', `${(video.muted ? 0 : video.volume) * 100}%`);
}

function basculer_lecture() {
  if (!courant) return;
  if (lecteur.etat === 'erreur') return lecteur.reessayer();
  if (video.paused) video.play().catch(() => {});
  else video.pause();
}

function basculer_muet() {
  video.muted = !video.muted;
  if (!video.muted && video.volume === 0) video.volume = 0.5;
}

function plein_ecran() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else $('ecran').requestFullscreen?.().catch(() => {});
}

video.volume = Math.min(1, Math.max(0, Number(lire('volume', 1)) || 0));
video.muted = !!lire('muet', false);
video.addEventListener('volumechange', () => {
  ecrire('volume', video.volume);
  ecrire('muet', video.muted);
  maj_son();
});
video.addEventListener('play', maj_bouton_lecture);
video.addEventListener('pause', maj_bouton_lecture);
$('b-lecture').onclick = basculer_lecture;
$('b-muet').onclick = basculer_muet;
$('volume').oninput = (e) => {
  video.volume = Number(e.target.value);
  video.muted = video.volume === 0;
};
$('b-plein').onclick = plein_ecran;
$('b-vignette').onclick = async () => {
  try {
    if (document.pictureInPictureElement) await document.exitPictureInPicture();
    else await video.requestPictureInPicture();
  } catch {
    annoncer('L’image dans l’image n’est pas disponible pour ce flux.');
  }
};
if (!document.pictureInPictureEnabled) $('b-vignette').hidden = true;
video.addEventListener('dblclick', plein_ecran);
video.addEventListener('click', basculer_lecture);

// In fullscreen the controls hide after a moment without moving the mouse.
let minuteur_commandes = 0;
function reveiller_commandes() {
  const e = $('ecran');
  e.classList.remove('calme');
  clearTimeout(minuteur_commandes);
  minuteur_commandes = setTimeout(() => {
    if (document.fullscreenElement && lecteur.etat === 'lecture') e.classList.add('calme');
  }, 3000);
}
$('ecran').addEventListener('pointermove', reveiller_commandes);
document.addEventListener('fullscreenchange', () => {
  $('b-plein').setAttribute('aria-label', document.fullscreenElement ? 'Quitter le plein écran (F)' : 'Plein écran (F)');
  reveiller_commandes();
});

// ---- Search ----------------------------------------------------------------------

const recherche = $('recherche');
recherche.value = vue.recherche;
recherche.addEventListener('input', () => {
  vue.recherche = recherche.value;
  ecrire('recherche', vue.recherche);
  mettre_a_jour_liste(false);
  if (elements.length) liste.choisir(0);
});

// ---- Keyboard ----------------------------------------------------------------------

let numero = '';
let minuteur_numero = 0;
let minuteur_zap = 0;

function taper_chiffre(ch) {
  numero = (numero + ch).slice(-5);
  const el = $('numero-saisi');
  el.hidden = false;
  el.textContent = numero;
  clearTimeout(minuteur_numero);
  minuteur_numero = setTimeout(valider_numero, 1400);
}

function valider_numero() {
  clearTimeout(minuteur_numero);
  const n = Number(numero);
  numero = '';
  const el = $('numero-saisi');
  const s = source(courant?.source && sources.has(courant.source) ? courant.source : vue.source);
  const c = s.chaines.find((x) => x.numero === n);
  if (!c) {
    el.textContent = `${n} : aucune chaîne`;
    setTimeout(() => (el.hidden = true), 1500);
    return;
  }
  el.hidden = true;
  let i = elements.indexOf(c);
  if (i < 0) {
    changer_vue({ source: s.id, filtre: 'toutes' });
    recherche.value = vue.recherche = '';
    ecrire('recherche', '');
    mettre_a_jour_liste(false);
    i = elements.indexOf(c);
  }
  if (i >= 0) liste.choisir(i, true);
  jouer(c);
}

// Up/down move through the list; while a channel is on, they change channel
// (after a short pause, so that holding the key skips through quickly).
function zapper(pas) {
  if (!elements.length) return;
  const regarde = !!courant && lecteur.etat !== 'arret';
  let depart = liste.selection;
  if (regarde) {
    const i = elements.findIndex((c) => c.url === courant.url && c.nom === courant.nom);
    if (i >= 0 && depart < 0) depart = i;
  }
  let cible = depart < 0 ? 0 : depart + pas;
  cible = Math.max(0, Math.min(elements.length - 1, cible));
  liste.choisir(cible);
  if (!regarde) return;
  const el = $('numero-saisi');
  el.hidden = false;
  el.textContent = `${elements[cible].numero}  ${elements[cible].nom}`;
  clearTimeout(minuteur_zap);
  minuteur_zap = setTimeout(() => {
    el.hidden = true;
    jouer(elements[liste.selection]);
  }, 350);
}

document.addEventListener('keydown', (e) => {
  if (e.defaultPrevented || e.isComposing) return;
  const t = e.target;
  if (t === recherche) {
    if (e.key === 'Escape') {
      e.preventDefault();
      if (recherche.value) {
        recherche.value = '';
        recherche.dispatchEvent(new Event('input'));
      } else $('chaines').focus();
    } else if (e.key === 'ArrowDown' && elements.length) {
      e.preventDefault();
      $('chaines').focus();
      liste.choisir(Math.max(0, liste.selection));
    } else if (e.key === 'Enter' && elements.length) {
      e.preventDefault();
      const i = Math.max(0, liste.selection);
      liste.choisir(i);
      jouer(elements[i]);
      $('chaines').focus();
    }
    return;
  }
  if (t.closest?.('input, select, textarea, dialog')) return;
  if (e.key === 'Escape') {
    if ($('app').classList.contains('tiroir-ouvert')) return fermer_tiroir();
    if (document.fullscreenElement) return plein_ecran();
    if (numero) {
      numero = '';
      $('numero-saisi').hidden = true;
      return;
    }
    if (t !== $('chaines')) $('chaines').focus();
    return;
  }
  if (e.ctrlKey || e.metaKey) return;
  if (e.altKey) {
    if (vue.filtre === 'favoris' && (e.key === 'ArrowUp' || e.key === 'ArrowDown') && elements[liste.selection]) {
      e.preventDefault();
      deplacer_favori(elements[liste.selection], e.key === 'ArrowUp' ? -1 : 1);
    }
    return;
  }
  const regarde = !!courant && lecteur.etat !== 'arret';
  const bouton = t.closest?.('button, a');
  switch (e.key) {
    case 'ArrowUp':
    case 'ArrowDown':
      e.preventDefault();
      return zapper(e.key === 'ArrowUp' ? -1 : 1);
    case 'PageUp':
    case 'PageDown':
      e.preventDefault();
      return zapper((e.key === 'PageUp' ? -1 : 1) * (regarde ? 1 : liste.par_page()));
    case 'Home':
    case 'End':
      if (bouton) return;
      e.preventDefault();
      return liste.choisir(e.key === 'Home' ? 0 : elements.length - 1);
    case 'Enter':
      if (bouton && t !== $('chaines')) return;
      e.preventDefault();
      if (numero) return valider_numero();
      if (elements[liste.selection]) jouer(elements[liste.selection]);
      return;
    case '/':
      e.preventDefault();
      recherche.focus();
      recherche.select();
      return;
    case ' ':
      if (bouton) return;
      e.preventDefault();
      return basculer_lecture();
  }
  if (e.key.length === 1 && /[0-9]/.test(e.key)) {
    e.preventDefault();
    return taper_chiffre(e.key);
  }
  switch (e.key.toLowerCase()) {
    case 'f':
      e.preventDefault();
      return plein_ecran();
    case 'm':
      e.preventDefault();
      return basculer_muet();
    case '*':
      return basculer_favori(elements[liste.selection]);
  }
});

// ---- Narrow screens: sources and groups in a drawer ---------------------------------

function fermer_tiroir() {
  $('app').classList.remove('tiroir-ouvert');
  $('tiroir-bouton').setAttribute('aria-expanded', 'false');
}
$('tiroir-bouton').onclick = () => {
  const ouvert = $('app').classList.toggle('tiroir-ouvert');
  $('tiroir-bouton').setAttribute('aria-expanded', String(ouvert));
  if (ouvert) $('cote').querySelector('button')?.focus();
};

// ---- Adding a list ----------------------------------------------------------------------

function ouvrir_ajout(ouvrir) {
  $('ajout').hidden = !ouvrir;
  $('ajout-ouvrir').hidden = ouvrir;
  $('ajout-ouvrir').setAttribute('aria-expanded', String(ouvrir));
  $('ajout-message').textContent = '';
  if (ouvrir) $('ajout-url').focus();
}
$('ajout-ouvrir').onclick = () => ouvrir_ajout(true);
$('ajout-annuler').onclick = () => ouvrir_ajout(false);
$('ajout').addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    e.preventDefault();
    ouvrir_ajout(false);
    $('ajout-ouvrir').focus();
  }
});
$('ajout').addEventListener('submit', async (e) => {
  e.preventDefault();
  const url = $('ajout-url').value.trim();
  const msg = $('ajout-message');
  msg.className = 'ajout-message';
  if (!/^https?:\/\/[^/\s]+/i.test(url)) {
    msg.textContent = 'Entrez une adresse complète qui commence par http:// ou https://.';
    $('ajout-url').focus();
    return;
  }
  if (abonnements.some((a) => a.url === url)) {
    msg.textContent = 'Cette liste fait déjà partie de vos listes.';
    return;
  }
  const a = { id: nouvel_id(), nom: $('ajout-nom').value.trim() || nom_depuis_url(url), url };
  const s = { id: a.id, nom: a.nom, url, chaines: [], groupes: [], etat: 'chargement', erreur: null, provenance: '' };
  msg.className = 'ajout-message attente';
  msg.textContent = 'Téléchargement de la liste…';
  $('ajout-valider').disabled = true;
  sources.set(a.id, s);
  const ok = await telecharger_abonnement(s, true);
  $('ajout-valider').disabled = false;
  if (!ok) {
    sources.delete(a.id);
    msg.className = 'ajout-message erreur';
    msg.textContent = `${s.erreur.titre} ${s.erreur.detail}`;
    return;
  }
  abonnements.push(a);
  enregistrer_abonnements();
  $('ajout-url').value = '';
  $('ajout-nom').value = '';
  ouvrir_ajout(false);
  annoncer(`Liste « ${a.nom} » ajoutée : ${pluriel(s.chaines.length, 'chaîne', 'chaînes')}.`);
  changer_vue({ source: a.id, filtre: 'toutes' });
});

// ---- Notices -------------------------------------------------------------------------------

let minuteur_annonce = 0;
function annoncer(texte, action, rappel) {
  const el = $('annonce');
  el.replaceChildren(texte);
  if (action) {
    const b = document.createElement('button');
    b.textContent = action;
    b.onclick = () => {
      el.hidden = true;
      rappel();
    };
    el.append(b);
  }
  el.hidden = false;
  clearTimeout(minuteur_annonce);
  minuteur_annonce = setTimeout(() => (el.hidden = true), action ? 7000 : 3500);
}

// ---- Start -----------------------------------------------------------------------------------

$('tiroir-bouton').innerHTML = icone('menu');
$('aide-bouton').innerHTML = icone('clavier');
$('recherche-icone').innerHTML = icone('chercher');
$('ajout-ouvrir').innerHTML = `${icone('plus')}Ajouter une liste`;
$('b-vignette').innerHTML = icone('vignette');
$('b-plein').innerHTML = icone('plein_ecran');
$('aide-bouton').onclick = () => $('aide').showModal();
$('version').textContent = typeof VERSION === 'string' ? VERSION : '?';
maj_son();
signal_lecteur('arret', {});
if (!abonnements.some((a) => a.id === vue.source)) vue.source = PUBLIQUE;
if (!['toutes', 'favoris', 'recents'].includes(vue.filtre) && !vue.filtre.startsWith('g:')) vue.filtre = 'toutes';
ouvrir_source(vue.source);
afficher();
charger_publique();

// For tests and the benchmark: the state the page is in.
window.kova = {
  get courant() {
    return courant;
  },
  get etat() {
    return lecteur.etat;
  },
  get elements() {
    return elements.length;
  },
};
