/**
 * Toasts in two queues: ordinary ones for 5 s, important ones for 8 s, at most three shown each.
 */
import { Toaster, toast as sonner, type ExternalToast } from "sonner";
import type { ReactNode } from "react";

export type ToastOptions = {
  description?: ReactNode;
  duration?: number;
  id?: string | number;
  important?: boolean;
  action?: { label: string; onClick: () => void };
};

const IMPORTANT = "important";

function options(o: ToastOptions = {}): ExternalToast {
  return {
    description: o.description,
    duration: o.duration ?? (o.important ? 8000 : 5000),
    id: o.id,
    action: o.action,
    toasterId: o.important ? IMPORTANT : undefined,
  };
}

export const toast = Object.assign((title: ReactNode, o?: ToastOptions) => sonner(title, options(o)), {
  success: (title: ReactNode, o?: ToastOptions) => sonner.success(title, options(o)),
  error: (title: ReactNode, o?: ToastOptions) => sonner.error(title, options(o)),
  info: (title: ReactNode, o?: ToastOptions) => sonner.info(title, options(o)),
  warning: (title: ReactNode, o?: ToastOptions) => sonner.warning(title, options(o)),
  loading: (title: ReactNode, o?: ToastOptions) => sonner.loading(title, { ...options(o), duration: o?.duration ?? 0 }),
  message: (title: ReactNode, o?: ToastOptions) => sonner.message(title, options(o)),
  /** Closes the toast in both queues. */
  dismiss: (id?: string | number) => {
    sonner.dismiss(id);
  },
  promise: sonner.promise,
});

export function ToastProviders() {
  const icons = {
    success: "text-emerald-500",
    error: "text-red-500",
    info: "text-blue-500",
    warning: "text-amber-500",
    loading: "text-muted-foreground",
  };
  const classNames = { icon: "", ...Object.fromEntries(Object.entries(icons).map(([k, v]) => [k, v])) };
  return (
    <>
      <Toaster visibleToasts={3} position="bottom-right" toastOptions={{ classNames }} />
      <Toaster id={IMPORTANT} visibleToasts={3} position="top-center" toastOptions={{ classNames }} />
    </>
  );
}
