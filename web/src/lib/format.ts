import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names; a later utility class replaces a conflicting earlier one. */
export function joinClasses(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

function format(timestamp: string, options: Intl.DateTimeFormatOptions): string {
  try {
    const date = new Date(timestamp);
    if (Number.isNaN(date.getTime())) return timestamp;
    return new Intl.DateTimeFormat(undefined, options).format(date);
  } catch {
    return timestamp;
  }
}

/** Short month, day and year in the user's locale; the raw text when it cannot be read. */
export function formatDate(timestamp: string): string {
  return format(timestamp, { month: "short", day: "numeric", year: "numeric" });
}

/** As formatDate, with the hour and two-digit minute. */
export function formatDateTime(timestamp: string): string {
  return format(timestamp, { month: "short", day: "numeric", year: "numeric", hour: "numeric", minute: "2-digit" });
}
