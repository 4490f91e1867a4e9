// The page's state in one store: sources, favourites, recents, the view and
// the channel on screen. Views never share variables: they read the store
// and redraw when it announces a change.
//   'vue'      the view (source, filter, search) changed: redraw everything
//   'source'   a source's channels or state changed ({id, garder_defilement})
//   'favoris'  favourites changed
//   'jouer'    a channel was put on ({chaine, centrer})
//   'annonce'  a short notice to show ({texte, action, rappel})
//   'verification'  verdicts arrived ({changees}) or a check moved ({progression})
//   'masquer'  the filter « Masquer les chaînes hors service » of a source changed
//   'etat_lecture'  the channel on screen plays, or failed for good ({etat, infos, chaine, hauteur})
import { plier, nom_pays } from './texte.js';
import { lire, ecrire, memo } from './stockage.js';

export const PUBLIQUE = 'publique';
const MAX_RECENTS = 30;
const FILTRES_FIXES = ['toutes', 'favoris', 'recents'];

export class Magasin {
  constructor() {
    this.cibles = new EventTarget();
    this.sources = new Map(); // id -> {id, nom, url, chaines, groupes, etat, erreur, provenance}
    this.abonnements = lire('listes', []);
    this.favoris = lire('favoris', []);
    this.recents = lire('recents', []);
    this.cles_favoris = new Set(this.favoris.map(cle_chaine));
    this.vue = { source: PUBLIQUE, filtre: 'toutes', portee: 'tout', ...lire('vue', {}), recherche: lire('recherche', '') };
    if (!this.abonnements.some((a) => a.id === this.vue.source)) this.vue.source = PUBLIQUE;
    if (!FILTRES_FIXES.includes(this.vue.filtre) && !this.vue.filtre.startsWith('g:')) this.vue.filtre = 'toutes';
    if (this.vue.portee !== 'groupe') this.vue.portee = 'tout';
    // Channel checks: the verdict of each stream address, and the sources
    // whose channels out of service are hidden.
    this.verifications = new Map(); // url -> {etat, raison, detail, resolution, quand}
    this.masquer = new Set(lire('masquer', []));
    this._visibles = new Map(); // source id -> what its filter leaves
    this.ecouter('verification', ({ changees }) => {
      if (changees) this._visibles.clear();
    });
    this.courant = null; // the channel in the player
    this.precedente = null; // the one before it, for « chaîne précédente »
    this._derniere_recherche = null;
  }

  ecouter(nom, rappel) {
    this.cibles.addEventListener(nom, (e) => rappel(e.detail || {}));
  }

  emettre(nom, detail = {}) {
    this.cibles.dispatchEvent(new CustomEvent(nom, { detail }));
  }

  annoncer(texte, action, rappel) {
    this.emettre('annonce', { texte, action, rappel });
  }

  source(id) {
    if (!this.sources.has(id)) {
      const a = this.abonnements.find((x) => x.id === id);
      this.sources.set(id, {
        id, nom: id === PUBLIQUE ? 'Liste publique' : a?.nom || 'Ma liste', url: a?.url || '',
        chaines: [], groupes: [], titres: new Map(), etat: 'vide', erreur: null, provenance: '',
      });
    }
    return this.sources.get(id);
  }

  // A group's name as shown (« Allemagne » for the list's « Germany »).
  titre_groupe(c) {
    return this.sources.get(c.source)?.titres?.get(c.groupe) || c.groupe;
  }

  source_vue() {
    return this.source(this.vue.source);
  }

  transversale() {
    return this.vue.filtre === 'favoris' || this.vue.filtre === 'recents';
  }

  changer_vue(v) {
    Object.assign(this.vue, v);
    ecrire('vue', { source: this.vue.source, filtre: this.vue.filtre, portee: this.vue.portee });
    this.emettre('vue', { ouvrir: this.vue.source });
  }

  chercher(texte) {
    this.vue.recherche = texte;
    ecrire('recherche', texte);
    this.emettre('recherche');
  }

  titre_vue() {
    const f = this.vue.filtre;
    if (f === 'favoris') return 'Favoris';
    if (f === 'recents') return 'Vues récemment';
    // A search across the whole source says so in the title.
    if (f.startsWith('g:') && this.vue.recherche.trim() && !this.recherche_dans_groupe()) return this.source_vue().nom;
    if (f.startsWith('g:')) return this.source_vue().groupes.find((g) => g.nom === f.slice(2))?.titre || f.slice(2);
    return this.source_vue().nom;
  }

  // True when the search runs inside the open group only.
  recherche_dans_groupe() {
    return this.vue.portee === 'groupe' && this.vue.filtre.startsWith('g:');
  }

  // The channels the list shows, in order. With a search, the whole source
  // is searched unless the viewer narrowed it to the open group.
  chaines_de_vue() {
    const s = this.source_vue();
    const { filtre } = this.vue;
    const requete = plier(this.vue.recherche).trim();
    const mots = requete.split(/\s+/).filter(Boolean);
    let base;
    if (filtre === 'favoris') base = this.favoris.map((m) => this.vivante(m));
    else if (filtre === 'recents') base = this.recents.map((m) => this.vivante(m));
    else if (filtre.startsWith('g:') && (!mots.length || this.recherche_dans_groupe())) {
      const g = filtre.slice(2);
      base = this.visibles(s).filter((c) => (c.groupe || 'Sans groupe') === g);
    } else base = this.visibles(s);
    if (!mots.length) return base;
    // Typing one more letter only narrows the last result: search in it alone.
    const d = this._derniere_recherche;
    const parmi = d && d.base === base && d.longueur === base.length && requete.startsWith(d.requete) ? d.resultat : base;
    const sortie = [];
    for (const c of parmi) {
      const k = cle(c);
      let ok = true;
      for (const m of mots) if (!k.includes(m)) { ok = false; break; }
      if (ok) sortie.push(c);
    }
    this._derniere_recherche = { base, longueur: base.length, requete, resultat: sortie };
    return sortie;
  }

  // ---- Channel checks ------------------------------------------------------

  verdict(c) {
    return c ? this.verifications.get(c.url) : undefined;
  }

  hors_service_masquees(id) {
    return this.masquer.has(id);
  }

  basculer_masquer(id) {
    if (this.masquer.has(id)) this.masquer.delete(id);
    else this.masquer.add(id);
    ecrire('masquer', [...this.masquer]);
    this._visibles.delete(id);
    this.emettre('masquer', { id });
  }

  // The source's channels the filter leaves, and how many per group; kept
  // until the list, the verdicts or the filter change.
  visibles(s) {
    if (!this.masquer.has(s.id)) return s.chaines;
    return this._filtre(s).resultat;
  }

  // Channels per group as the filter leaves them; null without the filter.
  comptes_groupes(s) {
    if (!this.masquer.has(s.id)) return null;
    const v = this._filtre(s);
    if (!v.groupes) {
      v.groupes = new Map();
      for (const c of v.resultat) {
        const g = c.groupe || 'Sans groupe';
        v.groupes.set(g, (v.groupes.get(g) || 0) + 1);
      }
    }
    return v.groupes;
  }

  _filtre(s) {
    const v = this._visibles.get(s.id);
    if (v && v.chaines === s.chaines && v.longueur === s.chaines.length) return v;
    const resultat = s.chaines.filter((c) => this.verifications.get(c.url)?.etat !== 'hors service');
    const nouveau = { chaines: s.chaines, longueur: s.chaines.length, resultat, groupes: null };
    this._visibles.set(s.id, nouveau);
    return nouveau;
  }

  // A stored channel, replaced by the loaded one when its list is here
  // (the same stream if the channel still has it).
  vivante(m) {
    const s = this.sources.get(m.source || PUBLIQUE);
    const memes = s?.etat === 'pret' ? index_cles(s).get(cle_chaine(m)) : null;
    return memes ? memes.find((x) => x.url === m.url) || memes[0] : m;
  }

  est_favori(c) {
    return !!c && this.cles_favoris.has(cle_chaine(c));
  }

  basculer_favori(c) {
    if (!c) return;
    const k = cle_chaine(c);
    if (this.cles_favoris.has(k)) {
      this.favoris = this.favoris.filter((f) => cle_chaine(f) !== k);
      this.annoncer(`${c.nom} retirée des favoris.`);
    } else {
      this.favoris.push(memo(c));
      this.annoncer(`${c.nom} ajoutée aux favoris.`);
    }
    this.cles_favoris = new Set(this.favoris.map(cle_chaine));
    ecrire('favoris', this.favoris);
    this.emettre('favoris', { recalculer: this.vue.filtre === 'favoris' });
  }

  // Returns the new index of the moved favourite, or -1.
  deplacer_favori(c, sens) {
    const f = this.favoris;
    const k = cle_chaine(c);
    const i = f.findIndex((x) => cle_chaine(x) === k);
    const j = i + sens;
    if (i < 0 || j < 0 || j >= f.length) return -1;
    [f[i], f[j]] = [f[j], f[i]];
    ecrire('favoris', f);
    return j;
  }

  jouer(c, options = {}) {
    if (!c) return;
    if (this.courant && !meme(this.courant, c)) this.precedente = this.courant;
    this.courant = c;
    ecrire('dernier', memo(c));
    const k = cle_chaine(c);
    this.recents = [memo(c), ...this.recents.filter((r) => cle_chaine(r) !== k)].slice(0, MAX_RECENTS);
    ecrire('recents', this.recents);
    this.emettre('jouer', { chaine: c, ...options });
  }

  // The channel watched before the current one (the remote's « back » key).
  jouer_precedente() {
    if (this.precedente) this.jouer(this.vivante(this.precedente), { centrer: true });
  }

  // The last channel watched comes back on the next visit.
  reprendre_dernier(s) {
    if (this.courant || s.etat !== 'pret') return;
    const d = lire('dernier', null);
    if (!d || (d.source || PUBLIQUE) !== s.id) return;
    this.jouer(this.vivante(d), { centrer: true });
  }

  // A list was read: favourites, recents and the last channel stored before
  // channels had their own key (only the stream address then) take the key
  // of the channel they meant, the one with that name and address.
  source_prete(s) {
    for (const nom of ['favoris', 'recents', 'dernier']) {
      const avant = nom === 'dernier' ? [lire('dernier', null)].filter(Boolean) : this[nom];
      let change = false;
      for (const m of avant) {
        if (m.id !== undefined || (m.source || PUBLIQUE) !== s.id) continue;
        const c = s.chaines.find((x) => x.url === m.url && x.nom === m.nom) || s.chaines.find((x) => x.url === m.url);
        m.id = c?.id || '';
        change = true;
      }
      if (!change) continue;
      if (nom === 'dernier') {
        ecrire('dernier', avant[0]);
        continue;
      }
      // Two old entries may now be the same channel: the first one stays.
      const vus = new Set();
      this[nom] = avant.filter((m) => !vus.has(cle_chaine(m)) && vus.add(cle_chaine(m)));
      ecrire(nom, this[nom]);
    }
    this.cles_favoris = new Set(this.favoris.map(cle_chaine));
  }

  // Channels of a group with this number, in list order. The group: the one
  // on screen, else the playing channel's, else the first group (as the
  // sidebar lists them) that has the number.
  au_numero(n) {
    const c = this.courant;
    const s = this.source(this.vue.filtre.startsWith('g:') || !c?.source || !this.sources.has(c.source) ? this.vue.source : c.source);
    const de = (g) => s.chaines.filter((x) => x.numero === n && (x.groupe || 'Sans groupe') === g);
    if (this.vue.filtre.startsWith('g:') && s.id === this.vue.source) return de(this.vue.filtre.slice(2));
    const ici = c && (c.source || PUBLIQUE) === s.id ? de(c.groupe || 'Sans groupe') : [];
    if (ici.length) return ici;
    const toutes = s.chaines.filter((x) => x.numero === n);
    if (!toutes.length) return [];
    const ordre = new Map(s.groupes.map((g, i) => [g.nom, i]));
    const rang = (x) => ordre.get(x.groupe || 'Sans groupe') ?? Infinity;
    const premier = toutes.reduce((a, b) => (rang(b) < rang(a) ? b : a));
    return toutes.filter((x) => (x.groupe || 'Sans groupe') === (premier.groupe || 'Sans groupe'));
  }
}

// What makes a channel the same one from one visit to the next, whatever
// stream it has: its list and its tvg-id, else its name and address.
export function cle_chaine(c) {
  const s = c.source || PUBLIQUE;
  return c.id ? `${s}\n${c.id}` : `${s}\n\n${c.nom}\n${c.url}`;
}

// Channels by key, made once per read of a list.
function index_cles(s) {
  if (s.index?.chaines === s.chaines && s.index.n === s.chaines.length) return s.index.cles;
  const cles = new Map();
  for (const c of s.chaines) {
    const k = cle_chaine(c);
    const l = cles.get(k);
    if (l) l.push(c);
    else cles.set(k, [c]);
  }
  s.index = { chaines: s.chaines, n: s.chaines.length, cles };
  return cles;
}

export function meme(a, b) {
  return !!a && !!b && a.url === b.url && a.nom === b.nom;
}

// Search key: name, group, number, and the country as the list writes its
// code and in French; built in idle time after the first screen.
export function cle(c) {
  if (!c.cle) {
    const t = `${c.nom} ${c.groupe} ${c.numero}`;
    c.cle = `${/[^\x00-\x7f]/.test(t) ? plier(t) : t.toLowerCase()} ${pays_plie(c.pays)}`;
  }
  return c.cle;
}

// Country names cost a lookup each: one per code is enough.
const PAYS_PLIES = new Map();
function pays_plie(code) {
  let v = PAYS_PLIES.get(code);
  if (v === undefined) PAYS_PLIES.set(code, (v = code ? plier(`${code} ${nom_pays(code)}`) : ''));
  return v;
}
