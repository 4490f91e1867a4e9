// Keyboard and remote: zapping, channel numbers, the previous channel, and
// the focus moving between the sidebar, the list and the player controls
// with the arrow keys alone, as on a set-top box.
import { $ } from './dom.js';

// What the arrows move through in each area, in order.
const DANS_COTE = '#cote button:not([hidden]):not([disabled])';
const DANS_COMMANDES = '#commandes button:not([hidden]), #commandes select, #fiche button';

function visibles(selecteur) {
  return [...document.querySelectorAll(selecteur)].filter((e) => e.offsetParent !== null || e.getClientRects().length);
}

export class Clavier {
  constructor(magasin, vue_liste, panneau, cote) {
    this.m = magasin;
    this.vl = vue_liste;
    this.p = panneau;
    this.cote = cote;
    this.numero = '';
    this.minuteurs = { numero: 0, zap: 0 };
    this.frappe = { texte: '', minuteur: 0 };
    this.guide = null; // the programme guide, once installed (G key)
    document.addEventListener('keydown', (e) => this._touche(e));
  }

  // ---- Focus between areas -------------------------------------------------

  vers_liste() {
    $('chaines').focus();
    if (this.vl.selection < 0 && this.vl.elements.length) this.vl.choisir(0);
  }

  vers_cote() {
    if (getComputedStyle($('cote')).visibility === 'hidden') this.cote.ouvrir_tiroir();
    const actif = [...$('cote').querySelectorAll('.entree.actif')].pop() || visibles(DANS_COTE)[0];
    actif?.focus();
    actif?.scrollIntoView({ block: 'nearest' });
  }

  vers_commandes() {
    visibles(DANS_COMMANDES)[0]?.focus();
  }

  // Up and down in the sidebar; Page keys by ten; letters find a group.
  _dans_cote(e, t) {
    const tous = visibles(DANS_COTE);
    const i = tous.indexOf(t);
    const aller = (j) => {
      const b = tous[Math.max(0, Math.min(tous.length - 1, j))];
      b?.focus();
      b?.scrollIntoView({ block: 'nearest' });
    };
    switch (e.key) {
      case 'ArrowUp': return aller(i - 1), true;
      case 'ArrowDown': return aller(i + 1), true;
      case 'PageUp': return aller(i - 10), true;
      case 'PageDown': return aller(i + 10), true;
      case 'Home': return aller(0), true;
      case 'End': return aller(tous.length - 1), true;
      case 'Enter':
        // A source or a group opens in the list, which takes the focus.
        if (!t.dataset.cle || /^[rx]:/.test(t.dataset.cle)) return false;
        t.click();
        this.cote.fermer_tiroir();
        return this.vers_liste(), true;
      case 'ArrowRight':
        // Into a subscription's own buttons first, then the list.
        if (t.classList.contains('entree') && t.nextElementSibling?.querySelector('button')) return t.nextElementSibling.querySelector('button').focus(), true;
        this.cote.fermer_tiroir();
        return this.vers_liste(), true;
      case 'ArrowLeft':
        if (!t.classList.contains('entree') && t.closest('li')?.querySelector('.entree')) return t.closest('li').querySelector('.entree').focus(), true;
        return true;
    }
    if (e.key.length === 1 && /\p{L}/u.test(e.key)) {
      const f = this.frappe;
      f.texte += e.key.toLowerCase();
      clearTimeout(f.minuteur);
      f.minuteur = setTimeout(() => (f.texte = ''), 900);
      const cible = tous.find((b) => b.classList.contains('entree') && plier_debut(b) .startsWith(f.texte));
      if (cible) aller(tous.indexOf(cible));
      return true;
    }
    return false;
  }

  // Left and right through the player controls; up goes back to the list.
  _dans_commandes(e, t) {
    const tous = visibles(DANS_COMMANDES);
    const i = tous.indexOf(t);
    switch (e.key) {
      case 'ArrowLeft':
        if (i <= 0) return this.vers_liste(), true;
        return tous[i - 1].focus(), true;
      case 'ArrowRight':
        return tous[Math.min(tous.length - 1, i + 1)].focus(), true;
      case 'ArrowUp':
        if (t.tagName === 'SELECT') return false;
        return this.vers_liste(), true;
    }
    return false;
  }

  taper_chiffre(ch) {
    this.numero = (this.numero + ch).slice(-5);
    const el = $('numero-saisi');
    el.hidden = false;
    el.textContent = this.numero;
    clearTimeout(this.minuteurs.numero);
    this.minuteurs.numero = setTimeout(() => this.valider_numero(), 1400);
  }

  valider_numero() {
    const m = this.m;
    clearTimeout(this.minuteurs.numero);
    const n = Number(this.numero);
    this.numero = '';
    const el = $('numero-saisi');
    const courant = m.courant;
    const s = m.source(courant?.source && m.sources.has(courant.source) ? courant.source : m.vue.source);
    const c = s.chaines.find((x) => x.numero === n);
    if (!c) {
      el.textContent = `${n} : aucune chaîne`;
      setTimeout(() => (el.hidden = true), 1500);
      return;
    }
    el.hidden = true;
    if (this.vl.elements.indexOf(c) < 0) {
      m.chercher('');
      m.changer_vue({ source: s.id, filtre: 'toutes' });
    }
    m.jouer(c, { centrer: true });
  }

  // Up/down move through the list; while a channel is on, they change channel
  // (after a short pause, so that holding the key skips through quickly).
  zapper(pas) {
    const el = this.vl.elements;
    if (!el.length) return;
    const regarde = this.p.regarde();
    let depart = this.vl.selection;
    if (regarde && depart < 0) depart = el.indexOf(this.m.courant);
    const cible = Math.max(0, Math.min(el.length - 1, depart < 0 ? 0 : depart + pas));
    this.vl.choisir(cible);
    // Over the picture, the list only moves: OK plays.
    if (!regarde || this.p.liste_en_plein_ecran()) return;
    const saisi = $('numero-saisi');
    saisi.hidden = false;
    saisi.textContent = `${el[cible].numero}  ${el[cible].nom}`;
    clearTimeout(this.minuteurs.zap);
    this.minuteurs.zap = setTimeout(() => {
      saisi.hidden = true;
      this.m.jouer(this.vl.choisie());
    }, 350);
  }

  _touche(e) {
    if (e.defaultPrevented || e.isComposing) return;
    const t = e.target;
    const recherche = $('recherche');
    const vl = this.vl;
    if (t === recherche) {
      if (e.key === 'Escape') {
        e.preventDefault();
        if (recherche.value) this.m.chercher('');
        else $('chaines').focus();
      } else if (e.key === 'ArrowDown' && vl.elements.length) {
        e.preventDefault();
        $('chaines').focus();
        vl.choisir(Math.max(0, vl.selection));
      } else if (e.key === 'Enter' && vl.elements.length) {
        e.preventDefault();
        vl.choisir(Math.max(0, vl.selection));
        this.m.jouer(vl.choisie());
        $('chaines').focus();
      }
      return;
    }
    if (t.closest?.('#cote') && !t.closest('form') && !e.altKey && !e.ctrlKey && !e.metaKey) {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.cote.fermer_tiroir();
        return this.vers_liste();
      }
      if (this._dans_cote(e, t)) return e.preventDefault();
      if (e.key.length === 1 && !/[0-9*?/]/.test(e.key)) return;
    }
    if (t.closest?.('#commandes, #fiche') && !e.altKey && !e.ctrlKey && !e.metaKey) {
      if (t.id === 'volume' && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) return;
      if (this._dans_commandes(e, t)) return e.preventDefault();
      if (t.tagName === 'SELECT' || t.id === 'volume') return;
    }
    if (t.closest?.('input, select, textarea, dialog')) return;
    if (e.key === 'ArrowLeft' && !t.closest?.('#commandes')) {
      e.preventDefault();
      if (this.p.plein_ecran_actif()) return;
      return this.vers_cote();
    }
    if (e.key === 'ArrowRight') {
      e.preventDefault();
      if (this.p.plein_ecran_actif()) return;
      return this.vers_commandes();
    }
    if (e.key === 'Escape' || e.key === 'GoBack' || e.key === 'BrowserBack') {
      if (this.cote.fermer_tiroir()) return;
      if (this.p.liste_en_plein_ecran()) return this.p.montrer_liste_plein_ecran(false);
      if (document.fullscreenElement) return this.p.plein_ecran();
      if (this.numero) {
        this.numero = '';
        $('numero-saisi').hidden = true;
        return;
      }
      if (t !== $('chaines')) $('chaines').focus();
      return;
    }
    if (e.ctrlKey || e.metaKey) return;
    if (e.altKey) {
      if (this.m.vue.filtre === 'favoris' && (e.key === 'ArrowUp' || e.key === 'ArrowDown') && vl.choisie()) {
        e.preventDefault();
        vl.deplacer_favori(vl.choisie(), e.key === 'ArrowUp' ? -1 : 1);
      }
      return;
    }
    const regarde = this.p.regarde();
    const bouton = t.closest?.('button, a');
    switch (e.key) {
      case 'ArrowUp':
      case 'ArrowDown':
        e.preventDefault();
        return this.zapper(e.key === 'ArrowUp' ? -1 : 1);
      case 'PageUp':
      case 'PageDown':
        e.preventDefault();
        return this.zapper((e.key === 'PageUp' ? -1 : 1) * (regarde ? 1 : vl.par_page()));
      case 'Home':
      case 'End':
        if (bouton) return;
        e.preventDefault();
        return vl.choisir(e.key === 'Home' ? 0 : vl.elements.length - 1);
      case 'ChannelUp':
      case 'ChannelDown':
        e.preventDefault();
        return this.zapper(e.key === 'ChannelUp' ? -1 : 1);
      case 'MediaPlayPause':
        e.preventDefault();
        return this.p.basculer_lecture();
      case 'MediaLast':
        e.preventDefault();
        return this.m.jouer_precedente();
      case 'Enter':
        if (bouton && t !== $('chaines')) return;
        e.preventDefault();
        if (this.numero) return this.valider_numero();
        // In full screen, OK first brings up the channel list over the picture.
        if (this.p.plein_ecran_actif() && !this.p.liste_en_plein_ecran()) {
          this.p.montrer_liste_plein_ecran(true);
          return this.vers_liste();
        }
        if (vl.choisie()) this.m.jouer(vl.choisie());
        if (this.p.liste_en_plein_ecran()) this.p.montrer_liste_plein_ecran(false);
        return;
      case '/':
        e.preventDefault();
        recherche.focus();
        recherche.select();
        return;
      case ' ':
        if (bouton) return;
        e.preventDefault();
        return this.p.basculer_lecture();
    }
    if (e.key.length === 1 && /[0-9]/.test(e.key)) {
      e.preventDefault();
      return this.taper_chiffre(e.key);
    }
    switch (e.key.toLowerCase()) {
      case 'f':
        e.preventDefault();
        return this.p.plein_ecran();
      case 'm':
        e.preventDefault();
        return this.p.basculer_muet();
      case 'p':
        e.preventDefault();
        return this.m.jouer_precedente();
      case '?':
        e.preventDefault();
        return $('aide').showModal();
      case '*':
        return this.m.basculer_favori(vl.choisie());
      case 'g':
        if (!this.guide) return;
        e.preventDefault();
        return this.guide.ouvrir_grille();
    }
  }
}

function plier_debut(b) {
  return (b.querySelector('.libelle')?.textContent || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}
