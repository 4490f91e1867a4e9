// The video element on its own, for what it plays without a library (MP4,
// MP3, AAC, HLS where the browser reads it). See moteur.js for what an
// engine offers and reports.
import { Moteur } from './moteur.js';

export class MoteurNatif extends Moteur {
  genre = 'natif';

  lancer() {
    const v = this.video;
    this.ecoute = new AbortController();
    const { signal } = this.ecoute;
    // A live stream that the element plays by itself ends when its server
    // hangs up: that is an outage, not the end.
    v.addEventListener('ended', () => this.en_direct() && this.signaler('coupure'), { signal });
    v.addEventListener('error', () => this._erreur(), { signal });
    v.src = this.relayer(this.url);
    this.jouer();
  }

  _erreur() {
    const v = this.video;
    if (!v.error) return;
    if (v.error.code === MediaError.MEDIA_ERR_DECODE) {
      return this.signaler('media', {
        reprendre: () => {
          const t = v.currentTime;
          v.load();
          if (t) v.currentTime = t;
          this.jouer();
        },
      });
    }
    // The element says nothing about why: the relay's answer tells.
    this.signaler('reseau', { chemin: this.relayer(this.url), statut: 0, delai: false });
  }

  liberer() {
    super.liberer();
    this.ecoute?.abort();
  }
}
