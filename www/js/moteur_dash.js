// MPEG-DASH through dash.js, loaded on first use: it is big and few
// channels need it (see moteur.js for what an engine offers and reports).
import { Moteur, bibliotheque, charger_bibliotheque, nom_niveau, nom_piste } from './moteur.js';
import { ERREURS, lecture_indisponible } from './erreurs_lecture.js';
import { est_relais } from './relais.js';

// dash.js's error codes for a manifest or segment that could not be fetched.
const CODES_RESEAU = new Set([10, 11, 25]);

export class MoteurDash extends Moteur {
  genre = 'dash';

  async lancer() {
    const dashjs = bibliotheque('dashjs') || (await charger_bibliotheque('dashjs', 'lib/dash.mediaplayer.min.js'));
    if (this.libere) return;
    if (!dashjs || typeof MediaSource === 'undefined') return this.signaler('echec', lecture_indisponible('DASH', !!dashjs));
    const dash = dashjs.MediaPlayer().create();
    this.dash = dash;
    dash.updateSettings({
      debug: { logLevel: dashjs.Debug?.LOG_LEVEL_NONE ?? 0 },
      streaming: { retryAttempts: { MPD: 1 } },
    });
    // Each request goes through the relay; its answer is then given back
    // the real address, since dash.js resolves the manifest's relative
    // addresses against the address that the manifest came from.
    const origines = new Map();
    dash.addRequestInterceptor((req) => {
      if (/^https?:/i.test(req.url) && !est_relais(req.url)) {
        const relais = location.origin + this.relayer(req.url);
        origines.set(relais, req.url);
        req.url = relais;
      }
      return Promise.resolve(req);
    });
    dash.addResponseInterceptor((rep) => {
      const cle = rep.request?.url || rep.url;
      const vraie = origines.get(cle);
      if (vraie) {
        origines.delete(cle);
        rep.url = vraie;
      }
      return Promise.resolve(rep);
    });
    const E = dashjs.MediaPlayer.events;
    const pistes = () => this.signaler('pistes');
    dash.on(E.STREAM_INITIALIZED, pistes);
    dash.on(E.QUALITY_CHANGE_RENDERED, pistes);
    dash.on(E.PLAYBACK_NOT_ALLOWED, () => this.signaler('geste'));
    dash.on(E.ERROR, (e) => {
      if (CODES_RESEAU.has(e?.error?.code)) return this.signaler('reseau', { chemin: this.relayer(this.url), statut: 0, delai: false });
      if (e?.error?.message && /codec|capabilit|support/i.test(e.error.message)) return this.signaler('echec', ERREURS.format);
      this.signaler('media', { reprendre: () => dash.attachSource(this.url) });
    });
    dash.initialize(this.video, this.url, true);
  }

  liberer() {
    super.liberer();
    try {
      this.dash?.reset();
    } catch {}
  }

  en_direct() {
    if (!this.dash) return super.en_direct();
    try {
      return this.dash.isDynamic();
    } catch {
      return false;
    }
  }

  pistes() {
    const d = this.dash;
    if (!d) return super.pistes();
    try {
      const reps = d.getRepresentationsByType('video') || [];
      const auto = d.getSettings().streaming?.abr?.autoSwitchBitrate?.video !== false;
      const cour = d.getCurrentRepresentationForType('video');
      const audio = d.getTracksFor('audio') || [];
      const ac = d.getCurrentTrackFor('audio');
      return {
        niveaux: reps.map((r, i) => ({ id: i, nom: nom_niveau(r.height, r.bandwidth), debit: r.bandwidth })),
        actuel: auto ? -1 : Math.max(0, reps.findIndex((r) => r.id === cour?.id)),
        audio: audio.map((t, i) => ({ id: i, nom: nom_piste(t.labels?.[0]?.text || t.lang, i) })),
        audio_actuel: audio.findIndex((t) => t.id === ac?.id && t.lang === ac?.lang),
      };
    } catch {
      return super.pistes();
    }
  }

  choisir_qualite(id) {
    if (!this.dash) return;
    this.dash.updateSettings({ streaming: { abr: { autoSwitchBitrate: { video: id < 0 } } } });
    if (id >= 0) this.dash.setRepresentationForTypeByIndex('video', id, true);
  }

  choisir_audio(id) {
    const t = this.dash?.getTracksFor('audio')[id];
    if (t) this.dash.setCurrentTrack(t);
  }
}
