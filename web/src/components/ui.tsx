// The small set of controls every view uses.
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { cva, type VariantProps } from "class-variance-authority";
import { X } from "lucide-react";
import {
  forwardRef,
  useCallback,
  useRef,
  type ButtonHTMLAttributes,
  type FocusEvent,
  type InputHTMLAttributes,
  type ReactNode,
  type TextareaHTMLAttributes,
} from "react";
import { joinClasses } from "../lib/format";
import { rememberFocus, type FocusReturn } from "../lib/focusReturn";
import { focusGoesToWish, noteDialogOpener } from "../lib/focusAfterReload";

export const buttonVariants = cva(
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-semibold transition-colors " +
    "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary focus-visible:ring-offset-2 " +
    "focus-visible:ring-offset-background disabled:pointer-events-none disabled:opacity-50",
  {
    variants: {
      variant: {
        default: "bg-primary text-primary-foreground hover:bg-primary/90",
        secondary: "bg-secondary text-foreground hover:bg-secondary/75",
        outline: "border border-border bg-transparent text-foreground hover:bg-secondary",
        ghost: "text-foreground hover:bg-secondary",
        destructive: "bg-destructive text-destructive-foreground hover:bg-destructive/90",
      },
      size: {
        default: "h-10 px-4 py-2",
        sm: "h-8 px-3 text-xs",
        lg: "h-11 px-6",
        icon: "h-9 w-9",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { className, variant, size, type = "button", ...props },
  ref,
) {
  return <button ref={ref} type={type} className={joinClasses(buttonVariants({ variant, size }), className)} {...props} />;
});

const fieldClasses =
  "w-full rounded-md border border-border bg-card px-3 text-sm text-foreground placeholder:text-muted-foreground " +
  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary disabled:cursor-not-allowed disabled:opacity-50";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input(
  { className, type = "text", ...props },
  ref,
) {
  return <input ref={ref} type={type} className={joinClasses(fieldClasses, "h-10", className)} {...props} />;
});

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function Textarea(
  { className, ...props },
  ref,
) {
  return <textarea ref={ref} className={joinClasses(fieldClasses, "min-h-24 py-2", className)} {...props} />;
});

export const Dialog = DialogPrimitive.Root;
export const DialogTitle = DialogPrimitive.Title;
export const DialogDescription = DialogPrimitive.Description;

/** Room kept between a focused field and the panel's sticky actions. */
const footerGap = 12;

/**
 * Keeps a focused field clear of the panel's sticky actions (`.dialog-actions`), which stand over
 * the foot of the scrolling panel: the panel's scroll padding is the actions' height, so the
 * browser scrolls a field reached with Tab above them, and a field still under them once the
 * browser has scrolled is brought up by the difference.
 */
function useFooterRoom() {
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((panel: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    const footer = panel?.querySelector<HTMLElement>(":scope > .dialog-actions");
    if (!panel || !footer) return;
    const pad = () => {
      panel.style.scrollPaddingBottom = `${footer.offsetHeight + footerGap}px`;
    };
    pad();
    if (typeof ResizeObserver === "undefined") return;
    observer.current = new ResizeObserver(pad);
    observer.current.observe(footer);
  }, []);
  const onFocus = useCallback((event: FocusEvent<HTMLDivElement>) => {
    const panel = event.currentTarget;
    const field = event.target as HTMLElement;
    const footer = panel.querySelector<HTMLElement>(":scope > .dialog-actions");
    if (!footer || footer.contains(field)) return;
    // After the browser's own scrolling to the field, which follows the focus event.
    requestAnimationFrame(() => {
      if (document.activeElement !== field) return;
      const hidden = field.getBoundingClientRect().bottom - (footer.getBoundingClientRect().top - footerGap);
      if (hidden > 0) panel.scrollTop += hidden;
    });
  }, []);
  return { ref, onFocus };
}

/**
 * The body of every page dialog: an overlay, a centred scrolling panel and a close button. Closing
 * it, however, gives keyboard focus back to the control that had it when the dialog opened (the
 * dialogs are opened by the page's state, not by a trigger the dialog knows), or to its neighbour
 * when that control has gone.
 */
export function DialogPanel({
  children,
  className,
  onOpenAutoFocus,
}: {
  children: ReactNode;
  className?: string;
  onOpenAutoFocus?: (event: Event) => void;
}) {
  const opener = useRef<FocusReturn | null>(null);
  const footerRoom = useFooterRoom();
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className="dialog-overlay fixed inset-0 z-40" />
      <DialogPrimitive.Content
        onOpenAutoFocus={(event) => {
          opener.current = rememberFocus();
          noteDialogOpener(document.activeElement);
          onOpenAutoFocus?.(event);
        }}
        onEscapeKeyDown={(event) => {
          // Escape in a field whose list of choices is open closes that list, not the dialog.
          const field = document.activeElement;
          if (field?.getAttribute("role") === "combobox" && field.getAttribute("aria-expanded") === "true") {
            event.preventDefault();
          }
        }}
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          if (!focusGoesToWish()) opener.current?.restore();
          opener.current = null;
        }}
        ref={footerRoom.ref}
        onFocus={footerRoom.onFocus}
        className={joinClasses(
          "dialog-panel fixed left-1/2 top-1/2 z-50 max-h-[90vh] w-[660px] max-w-[94vw] -translate-x-1/2 -translate-y-1/2",
          "overflow-y-auto rounded-xl border border-border bg-background p-7 shadow-2xl",
          className,
        )}
      >
        {children}
        <DialogPrimitive.Close
          aria-label="Close"
          className="absolute right-4 top-4 rounded-md p-1 text-muted-foreground hover:bg-secondary hover:text-foreground"
        >
          <X size={18} aria-hidden="true" />
        </DialogPrimitive.Close>
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}
