// Reconnection policy: a lost list or server is asked again after a growing
// delay (reprise, doubled each time up to reprise_max), and an outage that
// lasts (panne) ends in the reason last given. Frames that move again end
// the outage. Time limits in milliseconds.
import { HORLOGE } from './horloge.js';

const SAUTS_MAX = 5; // segments skipped in a row before it counts as an outage
const INCIDENT = 10000; // an engine's own retry, or a lost segment, counts as trouble this long

export class Reprise {
  constructor({ reprise, reprise_max, panne }, horloge = HORLOGE) {
    this.delais = { reprise, reprise_max, panne };
    this.horloge = horloge;
    this.minuteur = 0;
    this.remettre();
  }

  // A new viewing: nothing pending, nothing counted.
  remettre() {
    this.annuler();
    this.essais = 0; // retries since the last frame
    this.depuis = null; // start of the outage
    this.raison = null; // what the screen says if the outage lasts
    this.incident_a = -Infinity; // the last request the engine retried with no answer
    this.perte_a = -Infinity; // the last segment the server did not have
    this.sauts = 0;
  }

  annuler() {
    this.horloge.annuler(this.minuteur);
    this.minuteur = 0;
  }

  // A retry is on its way.
  get prevue() {
    return !!this.minuteur;
  }

  // Calls `relancer` later, unless the outage has already lasted too long:
  // then returns false (give up with `raison`). With a retry already on its
  // way, does nothing.
  demander(raison, relancer) {
    if (this.minuteur) return true;
    const maintenant = this.horloge.maintenant();
    this.depuis ??= maintenant;
    this.raison = raison;
    if (maintenant - this.depuis >= this.delais.panne) return false;
    const delai = Math.min(this.delais.reprise * 2 ** this.essais, this.delais.reprise_max);
    this.essais++;
    this.minuteur = this.horloge.plus_tard(() => {
      this.minuteur = 0;
      relancer();
    }, delai);
    return true;
  }

  // Frames move again: whatever was lost has come back.
  retablie() {
    this.depuis = null;
    this.essais = 0;
    this.sauts = 0;
  }

  // The stream was started again: lost segments are counted anew.
  relancee() {
    this.sauts = 0;
  }

  // May one more missing segment be skipped? Too many in a row is an outage.
  sauter() {
    this.perte_a = this.horloge.maintenant();
    return this.sauts++ < SAUTS_MAX;
  }

  // The engine retries a failed request by itself (`statut`: its answer's
  // HTTP status, 0 for none). A server that answers 4xx is there: only a
  // piece of the stream is lost.
  incident(statut = 0) {
    if (statut >= 400 && statut < 500) this.perte_a = this.horloge.maintenant();
    else this.incident_a = this.horloge.maintenant();
  }

  // What a frozen picture waits for: 'reconnexion' while the stream's server
  // is asked again (or does not answer the engine), 'perte' just after a
  // lost piece of the stream, '' otherwise (loading).
  cause() {
    const maintenant = this.horloge.maintenant();
    if (this.depuis !== null || maintenant - this.incident_a < INCIDENT) return 'reconnexion';
    return maintenant - this.perte_a < INCIDENT ? 'perte' : '';
  }

  trop_longue() {
    return this.depuis !== null && this.horloge.maintenant() - this.depuis > this.delais.panne;
  }
}
