// Virtualised list: only the rows in sight (plus a margin) exist in the
// page, so tens of thousands of channels scroll and filter without delay.
export class ListeVirtuelle {
  constructor(conteneur, hauteur, rendre) {
    this.conteneur = conteneur;
    this.hauteur = hauteur;
    this.rendre = rendre; // (ligne, element, index, selectionne) => void
    this.elements = [];
    this.selection = -1;
    this.lignes = new Map(); // index -> row element
    this.libres = [];
    this.espace = document.createElement('div');
    this.espace.className = 'espace';
    conteneur.append(this.espace);
    this._prevu = false;
    // Scroll position and height are kept here: reading them from the page
    // would force a layout on every keystroke of a search.
    this._haut = 0;
    this._vue = 0;
    conteneur.addEventListener('scroll', () => {
      this._haut = conteneur.scrollTop;
      this._prevoir();
    }, { passive: true });
    new ResizeObserver((e) => {
      this._vue = e[0].contentRect.height;
      this._prevoir();
    }).observe(conteneur);
  }

  get vue() {
    return this._vue || (this._vue = this.conteneur.clientHeight);
  }

  get defilement() {
    return this._haut;
  }

  set defilement(v) {
    v = Math.max(0, Math.min(v, this.elements.length * this.hauteur - this.vue));
    if (v === this._haut) return;
    this._haut = v;
    this.conteneur.scrollTop = v;
  }

  // Rows already in the page are filled again in place, without leaving it.
  definir(elements, selection = -1) {
    this.elements = elements;
    this.selection = Math.min(selection, elements.length - 1);
    this.espace.style.height = `${elements.length * this.hauteur}px`;
    this.defilement = this._haut;
    for (const [i, l] of this.lignes) {
      if (i < elements.length) continue;
      this._liberer(l);
      this.lignes.delete(i);
    }
    for (const [i, l] of this.lignes) this.rendre(l, elements[i], i, i === this.selection);
    this._dessiner();
  }

  // Redraws the rows in sight (a favourite or the playing channel changed).
  rafraichir() {
    for (const [i, l] of this.lignes) this.rendre(l, this.elements[i], i, i === this.selection);
  }

  choisir(index, centrer = false) {
    if (!this.elements.length) return;
    index = Math.max(0, Math.min(index, this.elements.length - 1));
    const avant = this.selection;
    this.selection = index;
    for (const i of [avant, index]) {
      const l = this.lignes.get(i);
      if (l) this.rendre(l, this.elements[i], i, i === index);
    }
    this.montrer(index, centrer);
    this._actif();
  }

  montrer(index, centrer = false) {
    const haut = index * this.hauteur;
    const vue = this.vue;
    if (centrer) this.defilement = haut - (vue - this.hauteur) / 2;
    else if (haut < this._haut) this.defilement = haut;
    else if (haut + this.hauteur > this._haut + vue) this.defilement = haut + this.hauteur - vue;
    this._dessiner();
  }

  // The rows follow the text size when the window is resized.
  changer_hauteur(hauteur) {
    if (hauteur === this.hauteur || !(hauteur > 0)) return;
    const haut = this._haut / this.hauteur;
    this.hauteur = hauteur;
    this.espace.style.height = `${this.elements.length * hauteur}px`;
    for (const [, l] of this.lignes) this._liberer(l);
    this.lignes.clear();
    this.defilement = haut * hauteur;
    this._dessiner();
  }

  par_page() {
    return Math.max(1, Math.floor(this.vue / this.hauteur) - 1);
  }

  ligne(index) {
    return this.lignes.get(index) || null;
  }

  // Draws the rows in sight after the scroll position was changed.
  montrer_rangees() {
    this._dessiner();
  }

  _prevoir() {
    if (this._prevu) return;
    this._prevu = true;
    requestAnimationFrame(() => {
      this._prevu = false;
      this._dessiner();
    });
  }

  // Rows out of sight leave the page (kept for reuse), so that the page
  // holds only the rows that can be seen.
  _liberer(l) {
    l.remove();
    this.libres.push(l);
  }

  _dessiner() {
    const h = this.hauteur;
    const vue = this.vue || 600;
    const debut = Math.max(0, Math.floor(this._haut / h) - 6);
    const fin = Math.min(this.elements.length, Math.ceil((this._haut + vue) / h) + 6);
    for (const [i, l] of this.lignes) {
      if (i < debut || i >= fin) {
        this._liberer(l);
        this.lignes.delete(i);
      }
    }
    for (let i = debut; i < fin; i++) {
      if (this.lignes.has(i)) continue;
      const l = this.libres.pop() || document.createElement('div');
      this.espace.append(l);
      l.style.transform = `translateY(${i * h}px)`;
      l.style.height = `${h}px`;
      l.dataset.index = i;
      this.rendre(l, this.elements[i], i, i === this.selection);
      this.lignes.set(i, l);
    }
    this._actif();
  }

  // The active row is named only while it exists in the page.
  _actif() {
    const l = this.lignes.get(this.selection);
    if (l) this.conteneur.setAttribute('aria-activedescendant', l.id);
    else this.conteneur.removeAttribute('aria-activedescendant');
  }
}
