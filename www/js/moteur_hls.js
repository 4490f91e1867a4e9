// HLS through hls.js (see moteur.js for what an engine offers and reports).
import { Moteur, bibliotheque, charger_hls, fin_plage, nom_niveau, pistes_nommees } from './moteur.js';
import { ERREURS, lecture_indisponible } from './erreurs_lecture.js';

// Short retries inside hls.js (a lost segment is soon skipped); longer
// outages are the player's own, with its growing delay.
export function reglages_hls() {
  const essais = (n) => ({ maxNumRetry: n, retryDelayMs: 1000, maxRetryDelayMs: 4000 });
  const politique = (premier_octet, total, n) => ({
    default: { maxTimeToFirstByteMs: premier_octet, maxLoadTimeMs: total, timeoutRetry: essais(n), errorRetry: essais(n) },
  });
  return {
    enableWorker: true,
    lowLatencyMode: false,
    manifestLoadPolicy: politique(10000, 20000, 0),
    playlistLoadPolicy: politique(10000, 20000, 2),
    fragLoadPolicy: politique(10000, 30000, 2),
  };
}

export class MoteurHls extends Moteur {
  genre = 'hls';

  async lancer() {
    const Hls = bibliotheque('Hls') || (await charger_hls());
    if (this.libere) return;
    if (!Hls || !Hls.isSupported()) {
      if (this.video.canPlayType('application/vnd.apple.mpegurl')) return this.signaler('ceder', { natif: true });
      return this.signaler('echec', lecture_indisponible('HLS', !!Hls));
    }
    const hls = new Hls(reglages_hls());
    this.hls = hls;
    const pistes = () => this.signaler('pistes');
    hls.on(Hls.Events.MANIFEST_PARSED, pistes);
    hls.on(Hls.Events.AUDIO_TRACKS_UPDATED, pistes);
    hls.on(Hls.Events.LEVEL_SWITCHED, pistes);
    hls.on(Hls.Events.AUDIO_TRACK_SWITCHED, pistes);
    hls.on(Hls.Events.SUBTITLE_TRACKS_UPDATED, pistes);
    hls.on(Hls.Events.SUBTITLE_TRACK_SWITCH, pistes);
    hls.on(Hls.Events.ERROR, (_, d) => this._erreur(Hls, d));
    hls.loadSource(this.relayer(this.url));
    hls.attachMedia(this.video);
    // Asked at once: the element (preload="none") opens its media source
    // only when told to play, and the list is read meanwhile.
    this.jouer();
  }

  _erreur(Hls, d) {
    const hls = this.hls;
    if (!d.fatal) {
      if (d.type === Hls.ErrorTypes.NETWORK_ERROR) this.signaler('incident', { statut: d.response?.code || 0 });
      return;
    }
    const D = Hls.ErrorDetails;
    if (d.type === Hls.ErrorTypes.MEDIA_ERROR) {
      return this.signaler('media', {
        reprendre: (n) => {
          if (n > 1) hls.swapAudioCodec();
          hls.recoverMediaError();
        },
      });
    }
    // Not an HLS list: maybe raw MPEG-TS, or something the element plays.
    if (d.details === D.MANIFEST_PARSING_ERROR) return this.signaler('ceder', { natif: false });
    if (d.details === D.MANIFEST_INCOMPATIBLE_CODECS_ERROR || d.details === D.BUFFER_INCOMPATIBLE_CODECS_ERROR) {
      return this.signaler('echec', ERREURS.format);
    }
    const statut = d.response?.code || 0;
    const segment = d.frag && d.frag.sn !== 'initSegment' && /^frag/i.test(d.details);
    const echec = {
      chemin: d.context?.url || d.url || d.frag?.url || this.relayer(this.url),
      statut,
      delai: /TIMEOUT/i.test(d.details),
    };
    if (segment && statut >= 400 && statut < 500) {
      // A segment the server does not have: skipped as hls.js does inside
      // a live window, going on from where the picture is.
      return this.signaler('saut', {
        ...echec,
        sauter: () => {
          hls.streamController?.fragmentTracker?.addAsGap(d.frag);
          hls.startLoad(d.frag.start + d.frag.duration, true);
        },
      });
    }
    if (d.type === Hls.ErrorTypes.NETWORK_ERROR || segment) return this.signaler('reseau', echec);
    this.signaler('media', { reprendre: () => hls.recoverMediaError() });
  }

  liberer() {
    super.liberer();
    this.hls?.destroy();
  }

  // With the list already read, loading again keeps the picture and the
  // buffer; without it, the list is asked for again.
  reprendre() {
    if (!this.hls) return false;
    if (this.hls.levels?.length) this.hls.startLoad(-1);
    else this.hls.loadSource(this.relayer(this.url));
    return true;
  }

  en_direct() {
    return !!this.hls?.latestLevelDetails?.live;
  }

  // hls.js plays a few segments behind the end of the list: that is live.
  bord_direct() {
    const h = this.hls;
    const bord = Number.isFinite(h?.liveSyncPosition) ? h.liveSyncPosition : fin_plage(this.video.seekable);
    return { bord, marge: 3 * (h?.latestLevelDetails?.targetduration || 6), retour: 0 };
  }

  pistes() {
    const h = this.hls;
    if (!h) return super.pistes();
    const accessible = (t, quoi) => (t.characteristics || '').includes(`public.accessibility.${quoi}`);
    return {
      niveaux: h.levels.map((l, i) => ({ id: i, nom: nom_niveau(l.height, l.bitrate), debit: l.bitrate })),
      actuel: h.autoLevelEnabled ? -1 : h.currentLevel,
      audio: pistes_nommees(h.audioTracks.map((t) => ({ langue: t.lang, nom: t.name, description: accessible(t, 'describes-video') }))),
      audio_actuel: h.audioTrack,
      sous_titres: pistes_nommees(h.subtitleTracks.map((t) => ({
        langue: t.lang, nom: t.name, force: t.forced, malentendants: accessible(t, 'describes-music-and-sound'),
      }))),
      sous_titres_actuel: h.subtitleDisplay ? h.subtitleTrack : -1,
    };
  }

  choisir_qualite(id) {
    if (this.hls) this.hls.currentLevel = id;
  }

  choisir_audio(id) {
    if (this.hls) this.hls.audioTrack = id;
  }

  choisir_sous_titres(id) {
    if (!this.hls) return;
    this.hls.subtitleTrack = id;
    this.hls.subtitleDisplay = id >= 0;
  }
}
