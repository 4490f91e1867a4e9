// Keyboard and remote: zapping, channel numbers, the previous channel, the
// media keys, full screen, and the arrows moving the focus between the
// sidebar, the list, the player and every other control (fleches.js finds
// where each arrow goes; this module only knows the places that have their
// own rules: the list, the sidebar, the search field, the picture).
import { $ } from './dom.js';
import { SENS, deplacer, visible } from './fleches.js';
import { SaisieNumero } from './numero.js';

const DANS_COTE = '#cote button:not([hidden]):not([disabled])';

function visibles(selecteur) {
  return [...document.querySelectorAll(selecteur)].filter(visible);
}

// Back: Escape on most remotes, a key of its own on some TVs (webOS 461, Tizen 10009).
function est_retour(e) {
  return e.key === 'Escape' || e.key === 'GoBack' || e.key === 'BrowserBack' || e.keyCode === 461 || e.keyCode === 10009
    || (e.key === 'Backspace' && !e.target.closest?.('input, textarea'));
}

// A text field lets the arrows move its caret, and out only at its ends.
function au_bord(champ, sens) {
  if (sens === 'haut' || sens === 'bas') return true;
  try {
    const { selectionStart: a, selectionEnd: b, value } = champ;
    return a === b && (sens === 'gauche' ? a === 0 : b === value.length);
  } catch {
    return true; // a field without a caret (url fields in some browsers)
  }
}

export class Clavier {
  constructor(magasin, vue_liste, panneau, cote) {
    this.m = magasin;
    this.vl = vue_liste;
    this.p = panneau;
    this.cote = cote;
    this.numero = new SaisieNumero(magasin, vue_liste);
    this.minuteur_zap = 0;
    this.frappe = { texte: '', minuteur: 0 };
    this.guide = null; // the programme guide, once installed (G key)
    document.addEventListener('keydown', (e) => this._touche(e));
    // Media keys that the browser keeps for itself reach the page this way.
    for (const [action, pas] of [['nexttrack', 1], ['previoustrack', -1]]) {
      try {
        navigator.mediaSession?.setActionHandler(action, () => this.zapper(pas, true));
      } catch {}
    }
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

  // The control bar; in full screen, its tracks first (one key from the picture).
  vers_commandes(pistes = false) {
    const b = visibles('#commandes button, #commandes input');
    ((pistes && b.find((x) => x.id === 'b-pistes')) || b[0])?.focus();
  }

  // Where the chosen row is on screen (the list as a whole is too tall to say).
  _place_choisie() {
    const l = this.vl.liste.ligne(this.vl.selection);
    return (l || $('chaines')).getBoundingClientRect();
  }

  // The chosen row's own buttons (move up, move down, star), left to right.
  _boutons_ligne() {
    const l = this.vl.liste.ligne(this.vl.selection);
    return l ? [...l.querySelectorAll('button')].filter((b) => b.checkVisibility()) : [];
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
      case 'ArrowUp':
        // Above the first entry: the header (menu button, search).
        if (i <= 0 && !$('cote').hasAttribute('data-piege')) return deplacer('haut', t), true;
        return aller(i - 1), true;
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
        if (t.closest('.actions-source') && t.nextElementSibling) return t.nextElementSibling.focus(), true;
        this.cote.fermer_tiroir();
        return this.vers_liste(), true;
      case 'ArrowLeft':
        if (t.closest('.actions-source') && t.previousElementSibling) return t.previousElementSibling.focus(), true;
        if (!t.classList.contains('entree') && t.closest('li')?.querySelector('.entree')) return t.closest('li').querySelector('.entree').focus(), true;
        return true;
    }
    if (e.key.length === 1 && /\p{L}/u.test(e.key)) {
      const f = this.frappe;
      f.texte += e.key.toLowerCase();
      clearTimeout(f.minuteur);
      f.minuteur = setTimeout(() => (f.texte = ''), 900);
      const cible = tous.find((b) => b.classList.contains('entree') && plier_debut(b).startsWith(f.texte));
      if (cible) aller(tous.indexOf(cible));
      return true;
    }
    return false;
  }

  // ---- Zapping -------------------------------------------------------------

  // Up/down move through the list; while a channel is on, they change channel
  // (after a short pause, so that holding the key skips through quickly).
  zapper(pas, toujours = false) {
    const el = this.vl.elements;
    if (!el.length) return;
    const regarde = this.p.regarde() || toujours;
    let depart = this.vl.selection;
    if (regarde && depart < 0) depart = el.indexOf(this.m.courant);
    const cible = Math.max(0, Math.min(el.length - 1, depart < 0 ? 0 : depart + pas));
    this.vl.choisir(cible);
    // Over the picture, the list only moves: OK plays.
    if (!regarde || this.p.liste_en_plein_ecran()) return;
    const saisi = $('numero-saisi');
    saisi.hidden = false;
    saisi.textContent = `${el[cible].numero}  ${el[cible].nom}`;
    clearTimeout(this.minuteur_zap);
    this.minuteur_zap = setTimeout(() => {
      saisi.hidden = true;
      this.m.jouer(this.vl.choisie());
    }, 350);
  }

  // ---- Keys ----------------------------------------------------------------

  _touche(e) {
    if (e.defaultPrevented || e.isComposing) return;
    const t = e.target;
    const retour = est_retour(e);
    const sens = e.altKey || e.ctrlKey || e.metaKey || e.shiftKey ? undefined : SENS[e.key];
    const dialogue = t.closest?.('dialog');
    if (dialogue) {
      // A dialog keeps the keys: the arrows move between its controls.
      if (sens && !(t.matches('input, textarea') && !au_bord(t, sens)) && t.tagName !== 'SELECT') {
        e.preventDefault();
        deplacer(sens, t);
      } else if (retour && e.key !== 'Escape') {
        e.preventDefault();
        dialogue.close();
      }
      return;
    }
    if (t === $('recherche')) return this._recherche(e, sens);
    if (t.matches?.('input:not([type=range]), textarea')) {
      // The form that adds a list: the arrows leave a field at its ends.
      if (sens && au_bord(t, sens) && deplacer(sens, t)) e.preventDefault();
      return;
    }
    if (t.closest?.('#cote') && !t.closest('form') && !e.altKey && !e.ctrlKey && !e.metaKey) {
      if (retour) {
        e.preventDefault();
        this.cote.fermer_tiroir();
        return this.vers_liste();
      }
      if (this._dans_cote(e, t)) return e.preventDefault();
      if (e.key.length === 1 && !/[0-9*?/]/.test(e.key)) return;
    }
    if (t.id === 'volume' && sens) {
      // The remote's up and down change the volume; left and right move on.
      if (sens === 'gauche' || sens === 'droite') return deplacer(sens, t) && e.preventDefault();
      return;
    }
    if (t.closest?.('select')) return;
    if (retour) return this._retour(e, t);
    if (sens) return this._fleche(e, t, sens);
    if (e.ctrlKey || e.metaKey) return;
    const vl = this.vl;
    if (e.altKey) {
      if (this.m.vue.filtre === 'favoris' && (e.key === 'ArrowUp' || e.key === 'ArrowDown') && vl.choisie()) {
        e.preventDefault();
        vl.deplacer_favori(vl.choisie(), e.key === 'ArrowUp' ? -1 : 1);
      }
      return;
    }
    this._raccourci(e, t);
  }

  _recherche(e, sens) {
    const vl = this.vl;
    const r = $('recherche');
    if (e.key === 'Escape') {
      e.preventDefault();
      if (r.value) this.m.chercher('');
      else $('chaines').focus();
    } else if (sens === 'bas' && vl.elements.length) {
      e.preventDefault();
      $('chaines').focus();
      vl.choisir(Math.max(0, vl.selection));
    } else if (e.key === 'Enter' && vl.elements.length) {
      e.preventDefault();
      vl.choisir(Math.max(0, vl.selection));
      this.m.jouer(vl.choisie());
      $('chaines').focus();
    } else if (sens && au_bord(r, sens) && deplacer(sens, r)) {
      e.preventDefault();
    }
  }

  _fleche(e, t, sens) {
    e.preventDefault();
    const p = this.p;
    const liste = $('chaines');
    const plein = p.plein_ecran_actif();
    const vertical = sens === 'haut' || sens === 'bas';
    const pas = sens === 'haut' ? -1 : 1;
    if (t === liste) {
      if (vertical) {
        // Above the first row: what is above the list (the search field).
        if (sens === 'haut' && this.vl.selection <= 0 && !plein) return deplacer('haut', this._place_choisie());
        return this.zapper(pas);
      }
      if (plein) {
        p.montrer_liste_plein_ecran(false);
        return sens === 'droite' ? this.vers_commandes(true) : undefined;
      }
      if (sens === 'gauche') return this.vers_cote();
      const b = this._boutons_ligne()[0];
      return b ? b.focus() : deplacer('droite', liste.getBoundingClientRect());
    }
    if (t.closest?.('.ligne')) {
      // A row's own buttons: left and right between them, up and down back to the list.
      const bs = this._boutons_ligne();
      const i = bs.indexOf(t) + (sens === 'droite' ? 1 : -1);
      if (vertical || i < 0) {
        liste.focus();
        return vertical ? this.zapper(pas) : undefined;
      }
      // Past the last one: what is right of the list, not of that row alone.
      return i < bs.length ? bs[i].focus() : deplacer('droite', liste.getBoundingClientRect());
    }
    if (t === document.body || t === document.documentElement || t.id === 'ecran') {
      // Nothing has the focus (the picture): up and down zap; in full
      // screen, left brings the list and right the control bar.
      if (vertical) return this.zapper(pas);
      if (plein && sens === 'gauche') {
        p.montrer_liste_plein_ecran(true);
        return this.vers_liste();
      }
      if (plein) return this.vers_commandes(true);
      return sens === 'gauche' ? this.vers_cote() : this.vers_commandes();
    }
    // Any other control: the nearest one that way. In full screen, up out
    // of the control bar goes back to the picture.
    if (!deplacer(sens, t) && plein && sens === 'haut') t.blur();
  }

  // Back: one step at a time, from the innermost thing open.
  _retour(e, t) {
    e.preventDefault();
    const p = this.p;
    if (this.cote.fermer_tiroir()) return;
    if (p.liste_en_plein_ecran()) {
      // Closed without choosing: the next zap starts from the channel on.
      p.montrer_liste_plein_ecran(false);
      const i = this.vl.elements.indexOf(this.m.courant);
      return i >= 0 && this.vl.choisir(i);
    }
    if (this.numero.en_cours) return this.numero.annuler();
    if (p.plein_ecran_actif()) {
      if (t.closest?.('#ecran')) return t.blur();
      return p.plein_ecran();
    }
    if (t !== $('chaines')) $('chaines').focus();
  }

  // Keys that do the same wherever the focus is (outside fields).
  _raccourci(e, t) {
    const vl = this.vl;
    const regarde = this.p.regarde();
    const bouton = t.closest?.('button, a');
    const action = (f) => {
      e.preventDefault();
      return f();
    };
    switch (e.key) {
      case 'PageUp':
      case 'PageDown':
        return action(() => this.zapper((e.key === 'PageUp' ? -1 : 1) * (regarde ? 1 : vl.par_page())));
      case 'Home':
      case 'End':
        if (bouton) return;
        return action(() => vl.choisir(e.key === 'Home' ? 0 : vl.elements.length - 1));
      case 'ChannelUp':
      case 'ChannelDown':
      case 'MediaTrackPrevious':
      case 'MediaTrackNext':
        return action(() => this.zapper(e.key === 'ChannelUp' || e.key === 'MediaTrackPrevious' ? -1 : 1, true));
      case 'MediaPlayPause':
      case 'MediaPlay':
      case 'MediaPause':
      case 'MediaStop':
        return action(() => this.p.basculer_lecture(e.key === 'MediaPlayPause' ? undefined : e.key === 'MediaPlay'));
      case 'MediaLast':
        return action(() => this.m.jouer_precedente());
      case 'Info':
        return action(() => this.m.courant && this.p.bandeau(this.m.courant));
      case 'Enter':
        return this._ok(e, t, bouton);
      case '/':
        return action(() => {
          $('recherche').focus();
          $('recherche').select();
        });
      case ' ':
        if (bouton) return;
        return action(() => this.p.basculer_lecture());
    }
    if (e.key.length === 1 && /[0-9]/.test(e.key)) return action(() => this.numero.taper(e.key));
    switch (e.key.toLowerCase()) {
      case 'f':
        return action(() => this.p.plein_ecran());
      case 'm':
        return action(() => this.p.basculer_muet());
      case 'p':
        return action(() => this.m.jouer_precedente());
      case '?':
        return action(() => $('aide').showModal());
      case '*':
        return this.m.basculer_favori(vl.choisie());
      case 'g':
        if (!this.guide) return;
        return action(() => this.guide.ouvrir_grille());
      case 'r':
        if (!this.enregistrements) return;
        return action(() => this.enregistrements.enregistrer(this.m.courant));
    }
  }

  // OK: a typed number, the next channel of the same number, the list over
  // the picture in full screen, or the chosen channel. On a control, its own.
  _ok(e, t, bouton) {
    const p = this.p;
    const vl = this.vl;
    const liste = $('chaines');
    if (this.numero.chiffres || (this.numero.doublons && !(bouton && t !== liste))) {
      e.preventDefault();
      return this.numero.valider();
    }
    if (bouton && t !== liste) return;
    e.preventDefault();
    if (p.plein_ecran_actif() && !p.liste_en_plein_ecran()) {
      p.montrer_liste_plein_ecran(true);
      if (this.m.courant) p.bandeau(this.m.courant);
      return this.vers_liste();
    }
    if (vl.choisie()) this.m.jouer(vl.choisie());
    if (p.liste_en_plein_ecran()) p.montrer_liste_plein_ecran(false);
  }
}

function plier_debut(b) {
  return (b.querySelector('.libelle')?.textContent || '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}
