// The channel column: the virtual list of the view, its rows, its count and
// its empty, loading and error states, and the search field above it.
import { ListeVirtuelle } from './liste.js';
import { marque, MARQUES_DE_SITE } from './m3u.js';
import { initiales, drapeau, nom_pays, pluriel } from './texte.js';
import { icone } from './icones.js';
import { meme } from './etat.js';
import { $ } from './dom.js';

// Rows follow the text size, which grows with the window on large screens;
// the style gives a row's height in rem (--ligne, tighter on a phone).
export function hauteur_ligne() {
  const style = getComputedStyle(document.documentElement);
  return Math.round(parseFloat(style.fontSize) * (parseFloat(style.getPropertyValue('--ligne')) || 3.5));
}

export function badge(texte, titre, genre) {
  const b = document.createElement('span');
  b.className = `badge ${genre}`;
  b.textContent = texte;
  b.title = titre;
  return b;
}

const VERDICTS = {
  'en service': ['En service', 'v-ok'],
  'hors service': ['Hors service', 'v-hors'],
  'géobloquée': ['Géobloquée', 'v-geo'],
  'page web': ['Page web', 'v-page'],
  'non vérifiable': ['Non vérifiable', 'v-non'],
};

// A channel's check: « En service · 1080p », the reason and the time in
// its tooltip.
export function badge_verdict(v) {
  const [texte, genre] = VERDICTS[v.etat] || [v.etat, 'v-non'];
  const quand = v.quand
    ? new Date(v.quand * 1000).toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' })
    : '';
  const titre = [`${texte}${v.raison ? ` : ${v.raison}` : ''}`, v.detail, quand && `(vérifiée le ${quand})`]
    .filter(Boolean).join(' — ');
  const b = badge(v.resolution ? `${texte} · ${v.resolution}` : texte, titre, `verdict ${genre}`);
  b.dataset.etat = v.etat;
  return b;
}

export class VueListe {
  constructor(magasin, chargement, logos, drapeaux) {
    this.m = magasin;
    this.chargement = chargement;
    this.logos = logos;
    this.drapeaux = drapeaux;
    this.boite = $('chaines');
    this.elements = [];
    // The programme guide, once installed, adds its line under each row.
    this.guide = null;
    this.liste = new ListeVirtuelle(this.boite, hauteur_ligne(), (l, c, i, sel) => this._rendre(l, c, i, sel));
    addEventListener('resize', () => this.liste.changer_hauteur(hauteur_ligne()));
    this.boite.addEventListener('click', (e) => this._clic(e));
    this.recherche = $('recherche');
    this.recherche.value = magasin.vue.recherche;
    this.recherche.addEventListener('input', () => magasin.chercher(this.recherche.value));
    $('portee').onclick = () => magasin.changer_vue({ portee: magasin.vue.portee === 'groupe' ? 'tout' : 'groupe' });
    magasin.ecouter('recherche', () => {
      if (this.recherche.value !== magasin.vue.recherche) this.recherche.value = magasin.vue.recherche;
      this.mettre_a_jour(false);
      if (this.elements.length) this.liste.choisir(0);
    });
    magasin.ecouter('favoris', ({ recalculer }) => (recalculer ? this.mettre_a_jour() : this.liste.rafraichir()));
    magasin.ecouter('jouer', ({ chaine, centrer }) => {
      const i = this.elements.indexOf(chaine);
      if (i >= 0 && i !== this.liste.selection) this.liste.choisir(i, centrer);
      this.liste.rafraichir();
    });
  }

  get selection() {
    return this.liste.selection;
  }

  choisie() {
    return this.elements[this.liste.selection] || null;
  }

  choisir(i, centrer = false) {
    this.liste.choisir(i, centrer);
  }

  par_page() {
    return this.liste.par_page();
  }

  // Redraws the column for the view (garder_defilement: a list that grew).
  afficher(garder_defilement = false) {
    const m = this.m;
    const s = m.source_vue();
    $('titre-vue').textContent = m.titre_vue();
    this._portee();
    const etat = $('colonne-etat');
    if (!m.transversale() && (s.etat === 'chargement' || s.etat === 'vide')) {
      this._vider();
      etat.hidden = false;
      etat.innerHTML = `<div class="rouet" aria-hidden="true"></div><p>Chargement de la liste des chaînes…</p>`;
      return;
    }
    if (!m.transversale() && s.etat === 'erreur') {
      this._vider();
      etat.hidden = false;
      etat.innerHTML = `${icone('alerte', 'grand')}<p class="titre"></p><p class="detail"></p>
        <button class="principal" id="liste-reessayer">${icone('actualiser')}Réessayer</button>`;
      etat.querySelector('.titre').textContent = s.erreur.titre;
      etat.querySelector('.detail').textContent = s.erreur.detail;
      $('liste-reessayer').onclick = () => this.chargement.reessayer(s);
      return;
    }
    this.mettre_a_jour(true, garder_defilement);
  }

  // While a big list is still being read, only the count moves.
  progression(n) {
    $('compte').textContent = `${pluriel(n, 'chaîne', 'chaînes')}…`;
  }

  _vider() {
    this.elements = [];
    this.liste.definir([]);
    $('compte').textContent = '';
  }

  // The chip under the search field says where it looks, and narrows it.
  _portee() {
    const m = this.m;
    const b = $('portee');
    const groupe = m.vue.filtre.startsWith('g:');
    b.hidden = !m.vue.recherche.trim() || !groupe;
    const dedans = m.recherche_dans_groupe();
    const g = m.vue.filtre.slice(2);
    const nom = m.source_vue().groupes.find((x) => x.nom === g)?.titre || g;
    b.setAttribute('aria-pressed', String(dedans));
    b.textContent = dedans ? `Dans « ${nom} » seulement` : `Chercher dans « ${nom} » seulement`;
  }

  mettre_a_jour(garder = true, garder_defilement = false) {
    const m = this.m;
    const avant = garder ? this.choisie() : null;
    const defilement = this.liste.defilement;
    this.elements = m.chaines_de_vue();
    this._portee();
    const el = this.elements;
    let sel = avant ? el.indexOf(avant) : -1;
    if (sel < 0 && m.courant) sel = el.findIndex((c) => meme(c, m.courant));
    this.liste.definir(el, sel);
    if (garder_defilement) this.liste.defilement = defilement;
    else if (sel >= 0) this.liste.montrer(sel, true);
    else this.liste.defilement = 0;
    this.liste.montrer_rangees();
    const en_lecture = m.source_vue().etat === 'lecture' && !m.transversale();
    $('titre-vue').textContent = m.titre_vue();
    $('compte').textContent = pluriel(el.length, 'chaîne', 'chaînes') + (en_lecture ? '…' : '');
    const etat = $('colonne-etat');
    if (el.length) {
      etat.hidden = true;
      return;
    }
    etat.hidden = false;
    const f = m.vue.filtre;
    let texte;
    if (m.vue.recherche) texte = `Aucune chaîne ne correspond à « ${m.vue.recherche} ».`;
    else if (f === 'favoris') texte = 'Pas encore de favoris : touchez l’étoile d’une chaîne pour la retrouver ici.';
    else if (f === 'recents') texte = 'Les chaînes que vous regardez apparaîtront ici.';
    else if (f.startsWith('g:')) texte = 'Ce groupe ne contient aucune chaîne.';
    else texte = 'Cette liste ne contient aucune chaîne.';
    etat.innerHTML = `${icone('info', 'grand')}<p></p>`;
    etat.querySelector('p').textContent = texte;
  }

  _clic(e) {
    const l = e.target.closest('.ligne');
    if (!l) return;
    const i = Number(l.dataset.index);
    const c = this.elements[i];
    if (e.target.closest('.etoile')) return this.m.basculer_favori(c);
    const o = e.target.closest('[data-ordre]');
    if (o) return this.deplacer_favori(c, Number(o.dataset.ordre));
    this.liste.choisir(i);
    this.m.jouer(c);
  }

  deplacer_favori(c, sens) {
    const bouton = document.activeElement?.dataset?.ordre; // a remote on « Monter » stays on it
    const j = this.m.deplacer_favori(c, sens);
    if (j < 0) return;
    this.mettre_a_jour(false);
    this.liste.choisir(j);
    if (bouton) this.liste.ligne(j)?.querySelector(`[data-ordre="${bouton}"]`)?.focus();
  }

  _rendre(l, c, i, selectionnee) {
    const m = this.m;
    if (!l.firstChild) {
      l.className = 'ligne';
      l.setAttribute('role', 'option');
      l.innerHTML = `<span class="num"></span><span class="logo"><img alt="" decoding="async" hidden><span class="initiales"></span></span>
        <span class="texte"><span class="nom"></span><span class="sous-ligne"><span class="sous"></span><span class="marques"></span></span></span>
        <span class="ordre"><button class="icone-seule mini" data-ordre="-1" tabindex="-1" aria-label="Monter">${icone('monter')}</button><button class="icone-seule mini" data-ordre="1" tabindex="-1" aria-label="Descendre">${icone('descendre')}</button></span>
        <button class="icone-seule etoile"></button>`;
      const q = (s) => l.querySelector(s);
      l.parties = { num: q('.num'), img: q('img'), initiales: q('.initiales'), nom: q('.nom'), sous: q('.sous'), marques: q('.marques'), etoile: q('.etoile') };
    }
    // A row that would show the same again is left as it is: typing in the
    // search redraws only the rows that changed.
    const joue = meme(c, m.courant);
    const fav = m.est_favori(c);
    const rangement = m.vue.filtre === 'favoris' && !m.vue.recherche;
    const groupe = m.titre_groupe(c);
    const verdict = m.verdict(c);
    const enr = !!m.enregistrees?.has(c.url);
    const n = this.liste.elements.length;
    const avant = l.rendu;
    if (avant && avant.c === c && avant.i === i && avant.sel === selectionnee && avant.joue === joue && avant.fav === fav
      && avant.rangement === rangement && avant.groupe === groupe && avant.n === n && avant.numero === c.numero
      && avant.verdict === verdict && avant.enr === enr) return;
    l.rendu = { c, i, sel: selectionnee, joue, fav, rangement, groupe, n, numero: c.numero, verdict, enr };
    const p = l.parties;
    l.id = `chaine-${i}`;
    l.setAttribute('aria-selected', selectionnee ? 'true' : 'false');
    l.setAttribute('aria-setsize', String(n));
    l.setAttribute('aria-posinset', String(i + 1));
    l.classList.toggle('selection', selectionnee);
    l.classList.toggle('en-cours', joue);
    l.classList.toggle('injouable', c.genre === 'aucun' || c.genre === 'page');
    l.classList.toggle('rangement', rangement);
    // A red dot while the program records it.
    l.classList.toggle('enregistre', enr);
    p.num.textContent = c.numero;
    this.logos.poser(p.img, c.logo);
    p.initiales.textContent = initiales(c.nom);
    p.nom.textContent = c.nom;
    l.title = c.nom;
    const pays = c.pays ? (this.drapeaux ? drapeau(c.pays) + ' ' : '') : '';
    p.sous.textContent = `${pays}${groupe || nom_pays(c.pays) || ''}`;
    const sorte = c.genre === 'aucun' ? 'Illisible ici' : c.genre === 'page' ? c.etiquette || 'Page web' : c.genre === 'dash' ? 'DASH' : '';
    if (avant?.c !== c || avant?.verdict !== verdict) {
      const marques = p.marques;
      marques.replaceChildren();
      if (verdict) marques.append(badge_verdict(verdict));
      if (sorte) marques.append(badge(sorte, c.raison || 'Flux MPEG-DASH', c.genre));
      for (const k of c.marques) {
        if (c.genre === 'page' && MARQUES_DE_SITE.has(k)) continue;
        // Blocked here, as checked: the list's own warning says no more.
        if (k === 'Ⓖ' && verdict?.etat === 'géobloquée') continue;
        const { court, titre } = marque(k);
        marques.append(badge(court, titre, 'marque'));
      }
    }
    const etoile = p.etoile;
    // Only the chosen row's star takes part in the Tab order.
    etoile.tabIndex = selectionnee ? 0 : -1;
    etoile.classList.toggle('active', fav);
    if (avant?.fav !== fav || !avant) etoile.innerHTML = icone(fav ? 'etoile_pleine' : 'etoile');
    etoile.setAttribute('aria-label', fav ? `Retirer ${c.nom} des favoris` : `Ajouter ${c.nom} aux favoris`);
    etoile.setAttribute('aria-pressed', fav ? 'true' : 'false');
    etoile.title = fav ? 'Retirer des favoris' : 'Ajouter aux favoris';
    l.setAttribute('aria-label', `${c.numero}, ${c.nom}${fav ? ', favori' : ''}${verdict ? ', ' + verdict.etat : ''}${sorte ? ', ' + sorte : ''}`);
    this.guide?.ligne(l, c);
  }
}
