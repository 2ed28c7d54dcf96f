/** Reloads the whole page, so every store reads the database anew. */
export function reloadPage(): void {
  window.location.reload()
}
