// Raw MPEG-TS through mpegts.js, loaded on first use (see moteur.js for
// what an engine offers and reports).
import { Moteur, bibliotheque, charger_bibliotheque, fin_plage } from './moteur.js';
import { ERREURS, lecture_indisponible } from './erreurs_lecture.js';

// Fed as it comes (no stash), so the first frame shows at once.
export const REGLAGES_MPEGTS = {
  enableWorker: false, enableStashBuffer: false, lazyLoad: false, autoCleanupSourceBuffer: true,
  liveBufferLatencyChasing: true, liveBufferLatencyChasingOnPaused: false,
};

export class MoteurMpegts extends Moteur {
  genre = 'mpegts';

  async lancer() {
    const mpegts = bibliotheque('mpegts') || (await charger_bibliotheque('mpegts', 'lib/mpegts.js'));
    if (this.libere) return;
    if (!mpegts || !mpegts.isSupported()) return this.signaler('echec', lecture_indisponible('MPEG-TS', !!mpegts));
    mpegts.LoggingControl.applyConfig({ enableAll: false, enableError: false, enableWarn: false });
    const chemin = this.relayer(this.url);
    const joueur = mpegts.createPlayer({ type: 'mpegts', isLive: true, url: new URL(chemin, location.href).href }, REGLAGES_MPEGTS);
    this.joueur = joueur;
    const E = mpegts.Events;
    const D = mpegts.ErrorDetails;
    joueur.on(E.ERROR, (type, detail, info) => {
      if (detail === D.MEDIA_FORMAT_UNSUPPORTED || detail === D.MEDIA_CODEC_UNSUPPORTED) return this.signaler('echec', ERREURS.format);
      // Only a new start helps the decoder.
      if (type === mpegts.ErrorTypes.MEDIA_ERROR) return this.signaler('media');
      const statut = detail === D.NETWORK_STATUS_CODE_INVALID ? info?.code || 0 : 0;
      this.signaler('reseau', { chemin, statut, delai: detail === D.NETWORK_TIMEOUT });
    });
    // A live stream whose server hangs up has not ended.
    joueur.on(E.LOADING_COMPLETE, () => this.signaler('coupure'));
    joueur.attachMediaElement(this.video);
    joueur.load();
    this.jouer();
  }

  liberer() {
    super.liberer();
    try {
      this.joueur?.destroy();
    } catch {}
  }

  en_direct() {
    return this.joueur ? true : super.en_direct();
  }

  // What is buffered is the edge: mpegts.js plays as it receives.
  bord_direct() {
    return this.joueur ? { bord: fin_plage(this.video.buffered), marge: 6, retour: 1 } : super.bord_direct();
  }
}
