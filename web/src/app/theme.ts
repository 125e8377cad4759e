/** Follows the theme setting; the style sheet and its watcher land with the theme work. */
export function watchTheme(): void {}
