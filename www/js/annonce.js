// Short notices at the bottom of the page, with an optional action (« Annuler »).
export class Annonces {
  constructor(magasin, el = document.getElementById('annonce')) {
    this.el = el;
    this.minuteur = 0;
    magasin.ecouter('annonce', ({ texte, action, rappel }) => this.montrer(texte, action, rappel));
  }

  montrer(texte, action, rappel) {
    const el = this.el;
    el.replaceChildren(texte);
    let b = null;
    if (action) {
      b = document.createElement('button');
      b.textContent = action;
      b.onclick = () => {
        this.cacher();
        rappel();
      };
      el.append(b);
    }
    el.hidden = false;
    // The control that asked (« Retirer ») is gone: a remote lands on the
    // action, so that OK undoes at once.
    if (b && (!document.activeElement || document.activeElement === document.body)) b.focus();
    clearTimeout(this.minuteur);
    this.minuteur = setTimeout(() => this.cacher(), action ? 7000 : 3500);
  }

  cacher() {
    if (this.el.contains(document.activeElement)) document.activeElement.blur();
    this.el.hidden = true;
  }
}
