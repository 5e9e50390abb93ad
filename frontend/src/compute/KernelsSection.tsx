/** The kernels running now, one per open notebook. */
import { kernelDisplayName } from "../notebook/kernel/environment";
import { useRunningKernelStates } from "../services/queries";
import { LanguageMark } from "./icons";
import { stateDot } from "./tables";
import { Badge, Card, Muted } from "./ui";

export function KernelsSection() {
  const running = useRunningKernelStates();
  if (running.isError) return <Muted>Failed to load running kernels.</Muted>;
  if (running.data === undefined) return <Muted>Loading running kernels…</Muted>;
  if (running.data.length === 0) {
    return (
      <Card className="text-center">
        <div className="font-medium">No running kernels</div>
        <div className="mt-1 text-sm opacity-70">Open a notebook and run a cell to start a kernel.</div>
      </Card>
    );
  }
  return (
    <div className="space-y-2">
      {running.data.map((k) => {
        const file = k.notebook_path ? (k.notebook_path.split(/[/\\]/).pop() ?? k.notebook_path) : null;
        return (
          <Card key={k.session_id} className="flex items-center gap-2">
            <LanguageMark language={k.language} />
            <div data-testid="running-kernel" className="min-w-0 flex-1">
              <div className="font-medium">{kernelDisplayName(k)}</div>
              <div className="truncate text-xs opacity-60" title={file ? k.notebook_path : undefined}>
                {file ?? k.language}
              </div>
            </div>
            <Badge>
              <span className={`size-2 rounded-full ${stateDot(k.execution_state)}`} />
              {k.execution_state}
            </Badge>
          </Card>
        );
      })}
    </div>
  );
}
