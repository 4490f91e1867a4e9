// Fetching and reading the channel lists: the public one from the program,
// subscriptions through the relay (kept in storage for the next visit).
import { lire_m3u_par_morceaux, ressemble_a_m3u } from './m3u.js';
import { via_relais } from './relais.js';
import { message_statut, message_statut_liste } from './erreurs_lecture.js';
import { lire, ecrire, effacer } from './stockage.js';
import { pluriel, nom_pays, plier } from './texte.js';
import { PUBLIQUE, cle } from './etat.js';

// The first channels show at once; the rest of a big list is read in
// pieces between frames, so the page never freezes while it loads.
const PREMIER_MORCEAU = 400;
const MORCEAU = 4000;

export class Chargement {
  constructor(magasin) {
    this.m = magasin;
  }

  // Tells the views that a source changed (progress while reading included).
  _signaler(s, detail = {}) {
    this.m.emettre('source', { id: s.id, ...detail });
  }

  async installer(s, texte, apres_premier_ecran = () => {}) {
    const jeton = (s.jeton = (s.jeton || 0) + 1);
    const lecture = lire_m3u_par_morceaux(texte, PREMIER_MORCEAU);
    let r = lecture.next();
    s.chaines = r.value.chaines;
    s.tvg = r.value.entete['x-tvg-url'] || r.value.entete['url-tvg'] || '';
    s.groupes = [];
    s.titres = new Map();
    s.erreur = null;
    s.etat = r.done ? 'pret' : 'lecture';
    for (const c of s.chaines) c.source = s.id;
    this._signaler(s);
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
      this._signaler(s, { progression: ch.length });
    }
    s.etat = 'pret';
    s.groupes = grouper(s.chaines);
    s.titres = new Map(s.groupes.filter((g) => g.titre !== g.nom).map((g) => [g.nom, g.titre]));
    this.m.source_prete(s);
    this._signaler(s, { garder_defilement: true });
    indexer_plus_tard(s);
    return true;
  }

  async charger_publique() {
    const s = this.m.source(PUBLIQUE);
    s.etat = 'chargement';
    this._signaler(s);
    const injoignable = () => {
      s.etat = 'erreur';
      s.chaines = [];
      s.erreur = {
        titre: 'KOVA IPTV ne répond pas.',
        detail: 'Le lecteur n’arrive pas à joindre le programme. Vérifiez que KOVA IPTV est toujours ouvert, puis réessayez.',
      };
      return this._signaler(s);
    };
    let r;
    try {
      // Asked for by the page's head already (preload): this takes that answer.
      r = await fetch('/api/playlist');
    } catch {
      return injoignable();
    }
    if (!r.ok) {
      s.etat = 'erreur';
      s.erreur = {
        titre: `La liste des chaînes est indisponible pour le moment (erreur ${r.status}).`,
        detail: 'KOVA IPTV n’a pas pu fournir la liste des chaînes. Réessayez dans un instant.',
      };
      return this._signaler(s);
    }
    let prov = r.headers.get('X-Provenance') || '';
    try {
      prov = decodeURIComponent(prov);
    } catch {}
    performance.mark('kova-liste-recue');
    s.provenance = prov;
    let montre = false;
    const premier_ecran = () => {
      if (montre) return;
      montre = true;
      // Marked once the frame holding the first screen has been painted.
      requestAnimationFrame(() => setTimeout(() => performance.mark('kova-premier-ecran'), 0));
    };
    let texte;
    try {
      texte = await lire_en_flux(r, (debut) => this.apercu(s, debut) && (premier_ecran(), true));
    } catch {
      return injoignable(); // the program went away in the middle of the list
    }
    await this.installer(s, texte, premier_ecran);
    this.m.reprendre_dernier(s);
  }

  // The first channels of a big list, from its first bytes, while the rest
  // is still on its way; installer() reads it all again once it is here.
  apercu(s, debut) {
    const fin = debut.lastIndexOf('\n#EXTINF');
    if (fin < 0 || s.etat !== 'chargement') return false;
    const r = lire_m3u_par_morceaux(debut.slice(0, fin), PREMIER_MORCEAU).next();
    s.chaines = r.value.chaines;
    for (const c of s.chaines) c.source = s.id;
    s.etat = 'lecture';
    this._signaler(s);
    return true;
  }

  async telecharger(s, silencieux = false) {
    s.etat = s.chaines.length ? s.etat : 'chargement';
    if (!silencieux) this._signaler(s);
    try {
      const r = await fetch(via_relais(s.url, true), { cache: 'no-store' });
      const texte = r.ok ? await r.text() : (r.status === 502 ? await r.text() : '');
      if (!r.ok) throw { statut: r.status, detail: texte };
      if (!ressemble_a_m3u(texte)) throw { pas_m3u: texte };
      if (texte.length < 1500000) ecrire(`liste.${s.id}`, texte);
      s.provenance = 'en ligne';
      await this.installer(s, texte);
      return true;
    } catch (e) {
      s.etat = s.chaines.length ? 'pret' : 'erreur';
      s.erreur = erreur_liste(e);
      if (s.chaines.length) this.m.annoncer(`${s.nom} : ${s.erreur.titre}`);
      return false;
    } finally {
      if (!silencieux) this._signaler(s);
    }
  }

  // Opens a subscription: from storage at once, then refreshed quietly.
  ouvrir(id) {
    const s = this.m.source(id);
    if (id === PUBLIQUE || s.etat !== 'vide') return;
    const texte = lire(`liste.${id}`, null);
    if (texte) {
      s.provenance = 'memoire';
      this.installer(s, texte).then(() => {
        this.m.reprendre_dernier(s);
        this.telecharger(s, true);
      });
    } else {
      this.telecharger(s).then(() => this.m.reprendre_dernier(s));
    }
  }

  reessayer(s) {
    return s.id === PUBLIQUE ? this.charger_publique() : this.telecharger(s);
  }

  retirer(id) {
    const m = this.m;
    const i = m.abonnements.findIndex((a) => a.id === id);
    if (i < 0) return;
    const [a] = m.abonnements.splice(i, 1);
    const cache = lire(`liste.${id}`, null);
    ecrire('listes', m.abonnements);
    effacer(`liste.${id}`);
    m.sources.delete(id);
    if (m.vue.source === id) m.changer_vue({ source: PUBLIQUE, filtre: 'toutes' });
    else m.emettre('vue');
    m.annoncer(`Liste « ${a.nom} » retirée.`, 'Annuler', () => {
      m.abonnements.splice(Math.min(i, m.abonnements.length), 0, a);
      ecrire('listes', m.abonnements);
      if (cache) ecrire(`liste.${id}`, cache);
      m.changer_vue({ source: id, filtre: 'toutes' });
    });
  }

  // Downloads a new list; it joins the sources only if it reads as M3U.
  async ajouter(url, nom) {
    const m = this.m;
    if (m.abonnements.some((a) => a.url === url)) return { erreur: 'Cette liste fait déjà partie de vos listes.' };
    const a = { id: nouvel_id(), nom: nom || nom_depuis_url(url), url };
    const s = { id: a.id, nom: a.nom, url, chaines: [], groupes: [], etat: 'chargement', erreur: null, provenance: '' };
    m.sources.set(a.id, s);
    const ok = await this.telecharger(s, true);
    if (!ok) {
      m.sources.delete(a.id);
      return { erreur: `${s.erreur.titre} ${s.erreur.detail}` };
    }
    m.abonnements.push(a);
    ecrire('listes', m.abonnements);
    m.annoncer(`Liste « ${a.nom} » ajoutée : ${pluriel(s.chaines.length, 'chaîne', 'chaînes')}.`);
    m.changer_vue({ source: a.id, filtre: 'toutes' });
    return {};
  }
}

// Groups sorted by name; a group mostly of one country is named in French
// from its code (« Allemagne »), the list's own name kept for search.
export function grouper(chaines) {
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
      pays = max >= g.n * 0.6 ? pays : '';
      return { nom: g.nom, n: g.n, pays, titre: titre_groupe(g.nom, pays) };
    })
    .sort((a, b) => (a.nom === 'Sans groupe') - (b.nom === 'Sans groupe') || a.titre.localeCompare(b.titre, 'fr'));
}

// A group named after its country in English, in French or in the
// country's own language (« Germany », « España », « Schweiz », « Россия »)
// gets the French name; a group with its own theme (« Sport ») keeps it.
const ANCIENS_NOMS = { CZ: 'czech republic', TR: 'turkey', MO: 'macau', US: 'usa', GB: 'uk' };
const replier = (t) => plier(t).replace(/&/g, ' and ').replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
const noms_regions = new Map(); // language -> Intl.DisplayNames (each costs a few ms to make)

function nom_dans(langue, code) {
  try {
    let d = noms_regions.get(langue);
    if (d === undefined) noms_regions.set(langue, (d = new Intl.DisplayNames([langue], { type: 'region' })));
    return d.of(code) || '';
  } catch {
    return '';
  }
}

function langue_du_pays(code) {
  try {
    return new Intl.Locale(`und-${code}`).maximize().language;
  } catch {
    return '';
  }
}

function titre_groupe(nom, pays) {
  if (!pays) return nom;
  let fr = nom_pays(pays);
  if (!fr) return nom;
  // « R.A.S. chinoise de Hong Kong » is the official name, not the usual one.
  if (fr.startsWith('R.A.S.')) fr = fr.replace(/^R\.A\.S\. chinoise de /, '');
  const n = replier(nom);
  // « Korea » for « South Korea », « 日本 / Japan » for « Japan ».
  const pareil = (x) => !!x && (n === x || (Math.min(n.length, x.length) >= 4 && (` ${n} `.includes(` ${x} `) || ` ${x} `.includes(` ${n} `))));
  const noms = [() => fr, () => pays, () => ANCIENS_NOMS[pays] || '', () => nom_dans('en', pays), () => nom_dans(langue_du_pays(pays), pays)];
  return noms.some((x) => pareil(replier(x()))) ? fr : nom;
}

// An answer's body as text, read as it comes: `debut(texte)` is called once
// with the first APERCU characters, so that a big list shows before it is
// all here (it returns true when it showed something).
const APERCU = 256 * 1024;

async function lire_en_flux(r, debut) {
  if (!r.body) return r.text();
  const lecteur = r.body.getReader();
  const decodeur = new TextDecoder();
  let texte = '';
  let appele = false;
  for (;;) {
    const { value, done } = await lecteur.read();
    if (done) break;
    texte += decodeur.decode(value, { stream: true });
    if (!appele && texte.length >= APERCU) {
      appele = true;
      // The rest may be here already: the first screen is painted before it is read.
      if (debut(texte)) await new Promise((f) => requestAnimationFrame(() => setTimeout(f, 0)));
    }
  }
  return texte + decodeur.decode();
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

const attendre_repos = globalThis.requestIdleCallback
  ? (f) => requestIdleCallback(f, { timeout: 500 })
  : (f) => setTimeout(() => f(null), 30);

function erreur_liste(e) {
  if (e && 'pas_m3u' in e) {
    const debut = e.pas_m3u.trim().slice(0, 50).replace(/\s+/g, ' ');
    return {
      titre: 'Cette adresse ne donne pas une liste de chaînes M3U.',
      detail: debut
        ? `Son contenu commence par « ${debut}${e.pas_m3u.trim().length > 50 ? '…' : ''} ». Une liste M3U commence par #EXTM3U.`
        : 'La réponse est vide. Une liste M3U commence par #EXTM3U.',
    };
  }
  if (e && e.statut === 400) {
    return { titre: 'Adresse refusée.', detail: 'Seules les adresses http:// et https:// sont acceptées.' };
  }
  if (e && e.statut) return message_statut_liste(e.statut, e.detail);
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
