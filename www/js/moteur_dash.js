// MPEG-DASH through dash.js, loaded on first use: it is big and few
// channels need it (see moteur.js for what an engine offers and reports).
import { Moteur, bibliotheque, charger_bibliotheque, nom_niveau, pistes_nommees } from './moteur.js';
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
      // Subtitles stay off until the viewer (or a language chosen before) asks.
      streaming: { retryAttempts: { MPD: 1 }, text: { defaultEnabled: false } },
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
    dash.on(E.TEXT_TRACKS_ADDED, pistes);
    dash.on(E.TRACK_CHANGE_RENDERED, pistes);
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
      const textes = d.getTracksFor('text') || [];
      return {
        niveaux: reps.map((r, i) => ({ id: i, nom: nom_niveau(r.height, r.bandwidth), debit: r.bandwidth })),
        actuel: auto ? -1 : Math.max(0, reps.findIndex((r) => r.id === cour?.id)),
        audio: pistes_nommees(audio.map((t) => ({ langue: t.lang, nom: t.labels?.[0]?.text, description: role(t, 'description', '1') }))),
        audio_actuel: audio.findIndex((t) => t.id === ac?.id && t.lang === ac?.lang),
        sous_titres: pistes_nommees(textes.map((t) => ({
          langue: t.lang, nom: t.labels?.[0]?.text, force: role(t, 'forced-subtitle'), malentendants: role(t, 'caption', '2'),
        }))),
        sous_titres_actuel: d.isTextEnabled() ? d.getCurrentTextTrackIndex() : -1,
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

  choisir_sous_titres(id) {
    if (!this.dash) return;
    this.dash.enableText(id >= 0);
    if (id >= 0) this.dash.setTextTrack(id);
    this.signaler('pistes');
  }
}

// A DASH role (« description », « caption »…) or accessibility purpose
// (TV-Anytime: 1 for the blind, 2 for the deaf) given to a track.
function role(t, nom, but) {
  return (t.roles || []).some((r) => (r.value ?? r) === nom)
    || (!!but && (t.accessibility || []).some((a) => /AudioPurposeCS/i.test(a.schemeIdUri || '') && String(a.value) === but));
}
