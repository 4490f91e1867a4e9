// A channel number typed on the remote: its digits over the picture, then
// the channel of that number in the group on screen (the store decides
// which, etat.js au_numero). Channels sharing a number keep it, in list
// order: the number plays the first one, and OK right after it the next.
import { $ } from './dom.js';

const ATTENTE = 1400; // after the last digit, the number is taken
const SUIVANTE = 4000; // how long OK goes on to the next channel of that number

export class SaisieNumero {
  // `vue_liste`: the channels on screen, to bring the view to the one played.
  constructor(magasin, vue_liste) {
    this.m = magasin;
    this.vl = vue_liste;
    this.chiffres = '';
    this.doublons = null; // {memes, i}: the channels of the number just played
    this.minuteur = 0;
  }

  // Something to take OK or Back: digits typed, or a number with several channels.
  get en_cours() {
    return !!(this.chiffres || this.doublons);
  }

  taper(chiffre) {
    this.chiffres = (this.chiffres + chiffre).slice(-5);
    this.doublons = null;
    this._montrer(this.chiffres);
    clearTimeout(this.minuteur);
    this.minuteur = setTimeout(() => this.valider(), ATTENTE);
  }

  // OK: the number typed, else the next channel of the number just played.
  valider() {
    clearTimeout(this.minuteur);
    if (!this.chiffres) {
      if (this.doublons) this._jouer(this.doublons.memes, (this.doublons.i + 1) % this.doublons.memes.length);
      return;
    }
    const n = Number(this.chiffres);
    this.chiffres = '';
    const memes = this.m.au_numero(n);
    if (!memes.length) {
      this._montrer(`Aucune chaîne sur le ${n}`);
      this.minuteur = setTimeout(() => this.annuler(), 1500);
      return;
    }
    this._jouer(memes, 0);
  }

  annuler() {
    clearTimeout(this.minuteur);
    this.chiffres = '';
    this.doublons = null;
    $('numero-saisi').hidden = true;
  }

  _montrer(texte) {
    const el = $('numero-saisi');
    el.hidden = false;
    el.textContent = texte;
  }

  _jouer(memes, i) {
    const c = memes[i];
    if (this.vl.elements.indexOf(c) < 0) {
      this.m.chercher('');
      this.m.changer_vue({ source: c.source, filtre: 'g:' + (c.groupe || 'Sans groupe') });
    }
    this.m.jouer(c, { centrer: true });
    if (memes.length < 2) return this.annuler();
    this.doublons = { memes, i };
    this._montrer(`${c.numero}  ${c.nom} (${i + 1}/${memes.length})\nOK : ${memes[(i + 1) % memes.length].nom}`);
    clearTimeout(this.minuteur);
    this.minuteur = setTimeout(() => this.annuler(), SUIVANTE);
  }
}
