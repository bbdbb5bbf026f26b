// Three small figures shown on cards of people without a portrait; carried as data URLs so the
// page needs no image files for them.
import type { AvatarKind } from "./layout";

const svg = (body: string) =>
  "data:image/svg+xml;utf8," +
  encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24" fill="#6f7f86">${body}</svg>`,
  );

export const genericAvatarIcons: Record<AvatarKind, string> = {
  neutral: svg('<circle cx="12" cy="8" r="4.2"/><path d="M3.5 22c0-5 3.8-8.2 8.5-8.2s8.5 3.2 8.5 8.2z"/>'),
  man: svg(
    '<circle cx="12" cy="4" r="2.6"/><path d="M8.6 8h6.8a1.6 1.6 0 0 1 1.6 1.6V15h-2v8h-2.2v-7h-1.6v7H9v-8H7V9.6A1.6 1.6 0 0 1 8.6 8z"/>',
  ),
  woman: svg(
    '<circle cx="12" cy="4" r="2.6"/><path d="M9.6 8h4.8c.8 0 1.4.5 1.6 1.2L18 17h-3v6h-2.1v-6h-1.8v6H9v-6H6l2-7.8c.2-.7.8-1.2 1.6-1.2z"/>',
  ),
};
