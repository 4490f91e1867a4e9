// Channel logos, fetched once per visit: relayed answers cannot be cached by
// the browser, and recycled rows would fetch them again on every scroll. A
// bounded cache keeps object addresses; a logo that failed is not retried.
import { via_relais } from './relais.js';

// A pause in typing or scrolling this long (ms) before logos are asked for:
// longer than between two keys of someone typing.
const PAUSE = 250;

export class Logos {
  constructor(max = 600, charger = (url) => fetch(via_relais(url))) {
    this.max = max;
    this.charger = charger;
    this.prets = new Map(); // logo -> object address, oldest first
    this.en_cours = new Map(); // logo -> promise
    this.casses = new Set();
    // Logos wait until typing or scrolling pauses: rows that only fly by
    // fetch nothing, and a keystroke never pays for requests.
    this.file = new Map(); // img -> logo
    this.minuteur = 0;
  }

  _plus_tard(img, url) {
    this.file.set(img, url);
    clearTimeout(this.minuteur);
    this.minuteur = setTimeout(() => {
      const file = this.file;
      this.file = new Map();
      for (const [i, u] of file) {
        if (i.dataset.logo === u) this.obtenir(u).then((a) => a && i.dataset.logo === u && (i.src = a));
      }
    }, PAUSE);
  }

  casse(url) {
    return this.casses.has(url);
  }

  // The object address if the logo is already here (refreshing its age).
  pret(url) {
    const o = this.prets.get(url);
    if (o) {
      this.prets.delete(url);
      this.prets.set(url, o);
    }
    return o || '';
  }

  // Resolves to an object address, or '' when the logo cannot be had.
  obtenir(url) {
    if (!url || this.casses.has(url)) return Promise.resolve('');
    const o = this.pret(url);
    if (o) return Promise.resolve(o);
    let p = this.en_cours.get(url);
    if (!p) {
      p = (async () => {
        try {
          const r = await this.charger(url);
          if (!r.ok) throw new Error(String(r.status));
          const b = await r.blob();
          if (!b.type.startsWith('image/') && b.type !== '') throw new Error(b.type);
          const adresse = URL.createObjectURL(b);
          this.prets.set(url, adresse);
          while (this.prets.size > this.max) {
            const [ancien, a] = this.prets.entries().next().value;
            this.prets.delete(ancien);
            URL.revokeObjectURL(a);
          }
          return adresse;
        } catch {
          this.casses.add(url);
          return '';
        } finally {
          this.en_cours.delete(url);
        }
      })();
      this.en_cours.set(url, p);
    }
    return p;
  }

  // Shows a logo in an <img> inside a .logo box (initials stay behind it).
  // An image the browser cannot decode counts as broken too.
  poser(img, url) {
    if (img.dataset.logo === (url || '')) return;
    img.dataset.logo = url || '';
    img.parentNode.classList.remove('charge');
    img.hidden = true;
    img.removeAttribute('src');
    this.file.delete(img);
    if (!url || this.casses.has(url)) return;
    img.onload = () => {
      if (img.dataset.logo !== url) return;
      img.hidden = false;
      img.parentNode.classList.add('charge');
    };
    img.onerror = () => {
      if (img.dataset.logo !== url || !img.getAttribute('src')) return;
      this.casses.add(url);
      img.hidden = true;
    };
    const o = this.pret(url);
    if (o) img.src = o;
    else this._plus_tard(img, url);
  }
}
