// Time as the player's policies see it: the page's own clock and timers,
// or a fake one that tests move by hand.
export const HORLOGE = {
  maintenant: () => performance.now(),
  plus_tard: (f, ms) => setTimeout(f, ms),
  annuler: (id) => clearTimeout(id),
};
