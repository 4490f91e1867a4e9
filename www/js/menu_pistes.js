// The control bar's tracks menu: quality, audio and subtitles behind one
// button, as a list of choices above the bar that a finger, a mouse or the
// remote's arrows and OK can use. Audio and subtitle languages chosen here
// are remembered and chosen again on the next channel that has them;
// subtitles stay off until the viewer asks for them.
import { piste_preferee } from './langues.js';
import { lire, ecrire } from './stockage.js';
import { icone } from './icones.js';
import { $ } from './dom.js';

export class MenuPistes {
  // `lecteur`: the player (pistes(), choisir_*()); `bouton`: the bar's button.
  constructor(lecteur, bouton) {
    this.lecteur = lecteur;
    this.bouton = bouton;
    this.appliquees = ''; // the tracks the remembered choices were last applied to
    this.menu = document.createElement('div');
    this.menu.className = 'menu-pistes';
    this.menu.id = 'menu-pistes';
    this.menu.setAttribute('role', 'menu');
    this.menu.setAttribute('aria-label', 'Qualité, audio et sous-titres');
    this.menu.hidden = true;
    this.menu.dataset.piege = ''; // the arrows stay in the menu while it is open
    $('ecran').append(this.menu);
    bouton.innerHTML = icone('pistes');
    bouton.setAttribute('aria-haspopup', 'menu');
    bouton.setAttribute('aria-expanded', 'false');
    bouton.hidden = true;
    bouton.onclick = () => (this.menu.hidden ? this.ouvrir() : this.fermer());
    this.menu.addEventListener('keydown', (e) => this._touche(e));
    this.menu.addEventListener('click', (e) => this._choisir(e.target.closest('[data-genre]')));
    document.addEventListener('pointerdown', (e) => {
      if (!this.menu.hidden && !this.menu.contains(e.target) && !bouton.contains(e.target)) this.fermer(false);
    });
  }

  // The engine's tracks changed (or the channel did).
  mettre_a_jour() {
    const p = this.lecteur.pistes();
    this.bouton.hidden = !(p.niveaux.length > 1 || p.audio.length > 1 || p.sous_titres.length);
    if (this.bouton.hidden) return this.fermer(false);
    this._choix_gardes(p);
    if (!this.menu.hidden) this._dessiner(p);
  }

  // No tracks (stopped, loading, failed): no button, no menu.
  cacher() {
    this.appliquees = '';
    this.voulu = null;
    this.bouton.hidden = true;
    this.fermer(false);
  }

  ouvrir() {
    this._dessiner(this.lecteur.pistes());
    this.menu.hidden = false;
    this.bouton.setAttribute('aria-expanded', 'true');
    (this.menu.querySelector('[aria-checked="true"]') || this.menu.querySelector('button'))?.focus();
  }

  fermer(rendre_focus = true) {
    if (this.menu.hidden) return;
    const avait = this.menu.contains(document.activeElement);
    this.menu.hidden = true;
    this.bouton.setAttribute('aria-expanded', 'false');
    if (rendre_focus && avait) this.bouton.focus();
  }

  _dessiner(p) {
    const groupes = [];
    if (p.niveaux.length > 1) {
      groupes.push(['Qualité', 'qualite', [{ id: -1, nom: 'Automatique' }, ...[...p.niveaux].sort((a, b) => b.debit - a.debit)], p.actuel]);
    }
    if (p.audio.length > 1) groupes.push(['Audio', 'audio', p.audio, p.audio_actuel]);
    if (p.sous_titres.length) groupes.push(['Sous-titres', 'sous_titres', [{ id: -1, nom: 'Désactivés' }, ...p.sous_titres], p.sous_titres_actuel]);
    const focus = document.activeElement?.dataset?.cle;
    this.menu.replaceChildren(...groupes.map(([titre, genre, choix, actuel]) => {
      const g = document.createElement('div');
      g.setAttribute('role', 'group');
      g.setAttribute('aria-label', titre);
      const h = document.createElement('p');
      h.className = 'menu-pistes-titre';
      h.textContent = titre;
      g.append(h);
      for (const c of choix) {
        const b = document.createElement('button');
        b.type = 'button';
        b.setAttribute('role', 'menuitemradio');
        b.setAttribute('aria-checked', String(c.id === actuel));
        b.dataset.genre = genre;
        b.dataset.id = String(c.id);
        b.dataset.cle = `${genre}:${c.id}`;
        b.textContent = c.nom;
        g.append(b);
      }
      return g;
    }));
    if (focus) this.menu.querySelector(`[data-cle="${CSS.escape(focus)}"]`)?.focus();
  }

  _choisir(b) {
    if (!b) return;
    const id = Number(b.dataset.id);
    const p = this.lecteur.pistes();
    const garde = lire('pistes', {});
    if (b.dataset.genre === 'qualite') this.lecteur.choisir_qualite(id);
    else if (b.dataset.genre === 'audio') {
      this.lecteur.choisir_audio(id);
      const a = p.audio[id];
      if (a?.langue) garde.audio = { langue: a.langue, description: a.description };
    } else {
      this.lecteur.choisir_sous_titres(id);
      const s = p.sous_titres[id];
      if (s?.langue) garde.sous_titres = { langue: s.langue, malentendants: s.malentendants };
      else delete garde.sous_titres;
    }
    ecrire('pistes', garde);
    this.voulu = null; // the viewer's own choice, from now on
    this.fermer();
  }

  // The languages chosen before, for each set of tracks of a channel; asked
  // again (a few times) while the library settles on its own default.
  _choix_gardes(p) {
    const signature = `${this.lecteur.chaine?.url}|${p.audio.map((a) => a.nom)}|${p.sous_titres.map((s) => s.nom)}`;
    if (signature !== this.appliquees) {
      this.appliquees = signature;
      const garde = lire('pistes', {});
      this.voulu = {
        audio: p.audio.length > 1 && garde.audio ? piste_preferee(p.audio, garde.audio) : -1,
        sous_titres: p.sous_titres.length ? piste_preferee(p.sous_titres, garde.sous_titres) : null,
        essais: 0,
      };
    }
    const v = this.voulu;
    if (!v || v.essais >= 5) return;
    const audio = v.audio >= 0 && v.audio !== p.audio_actuel;
    const sous_titres = v.sous_titres !== null && v.sous_titres !== p.sous_titres_actuel;
    if (audio) this.lecteur.choisir_audio(v.audio);
    if (sous_titres) this.lecteur.choisir_sous_titres(v.sous_titres);
    if (audio || sous_titres) v.essais++;
  }

  // Up and down between the choices, OK to choose, back or left to close.
  _touche(e) {
    const tous = [...this.menu.querySelectorAll('button')];
    const i = tous.indexOf(document.activeElement);
    const retour = ['Escape', 'GoBack', 'BrowserBack', 'Backspace', 'ArrowLeft'].includes(e.key) || e.keyCode === 461 || e.keyCode === 10009;
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') tous[Math.max(0, Math.min(tous.length - 1, i + (e.key === 'ArrowUp' ? -1 : 1)))]?.focus();
    else if (retour) this.fermer();
    else if (e.key !== 'ArrowRight') return;
    e.preventDefault();
    e.stopPropagation();
  }
}
